// Fixture front end for the shell's tests: records what the page sees so that a WebDriver client
// can read it back. Its first line tells a start-up trace that the page's first script runs.
window.webkit?.messageHandlers?.startup?.postMessage(0);
const fixture = {
  events: [],
  bridge: typeof window.__pelmora === 'object',
};
window.__fixture = fixture;
if (fixture.bridge) {
  window.__pelmora.listen('deep-link', (e) => fixture.events.push(e.payload));
}
document.getElementById('root').textContent = 'پلمورا: آماده';
