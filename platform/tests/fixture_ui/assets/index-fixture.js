// Fixture front end for the shell's tests: records what the page sees so that a WebDriver client
// can read it back. Its first line tells a start-up trace that the page's first script runs.
window.webkit?.messageHandlers?.startup?.postMessage(0);
const fixture = {
  events: [],
  bridge: typeof window.__pelmora === 'object',
};
window.__fixture = fixture;
// The page tells the program where it is at each load (a program that does not know the command
// answers an error, which is passed over); a deep link moves it to the link's route, as the studio's
// own front end does.
const tellRoute = () => window.__pelmora.invoke('gui_page_route', { route: location.pathname + location.search }).catch(() => {});
if (fixture.bridge) {
  window.__pelmora.listen('deep-link', (e) => {
    fixture.events.push(e.payload);
    history.pushState({}, '', e.payload);
    tellRoute();
  });
  tellRoute();
}
document.getElementById('root').textContent = 'پلمورا: آماده';
