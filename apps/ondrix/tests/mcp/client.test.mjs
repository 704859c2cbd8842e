// A real MCP client on ondrix: the protocol's own client over the child's standard streams.
// Started by the ctest case OndrixMcpClient.SdkClientOverStdio with ONDRIX (the program) and
// ONDRIX_WORKSPACE (a fixture workspace) in the environment.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION, McpError } from '@modelcontextprotocol/sdk/types.js';

const program = process.env.ONDRIX;
const workspace = process.env.ONDRIX_WORKSPACE;
let client;
let transport;

before(async () => {
  assert.ok(program && workspace, 'ONDRIX and ONDRIX_WORKSPACE are set');
  transport = new StdioClientTransport({
    command: program,
    args: ['--workspace', workspace],
    // The client's bare environment, with a session bus that holds no keyring.
    env: { ...getDefaultEnvironment(), DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' },
    stderr: 'pipe',
  });
  client = new Client({ name: 'ondrix-test', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
});

test('the handshake answers the newest version ondrix knows', () => {
  assert.notEqual(LATEST_PROTOCOL_VERSION, '2025-06-18', 'the client asks for a newer version');
  assert.deepEqual(client.getServerVersion(), { name: 'pelmora-studio', version: '0.6.9' });
  const caps = client.getServerCapabilities();
  assert.deepEqual(caps.tools, { listChanged: false });
  assert.deepEqual(caps.prompts, { listChanged: false });
  assert.deepEqual(caps.resources, { listChanged: false, subscribe: false });
  assert.match(client.getInstructions(), /^Local tools of Pelmora Studio/);
});

test('ping', async () => {
  assert.deepEqual(await client.ping(), {});
});

test('tools for the cached access, with MCP names and the brand argument', async () => {
  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.ok(names.includes('brand_book_read'));
  assert.ok(names.includes('template_list'));
  assert.ok(!names.includes('post_queue_add'));
  for (const t of tools) {
    assert.ok(!t.name.includes('.'), t.name);
    assert.equal(t.inputSchema.properties.brand.type, 'string', t.name);
    assert.ok(!(t.inputSchema.required ?? []).includes('brand'), t.name);
    assert.equal(t.annotations.destructiveHint, false, t.name);
  }
});

test('prompts: eleven guides, and make_campaign as a message', async () => {
  const { prompts } = await client.listPrompts();
  assert.equal(prompts.length, 11);
  assert.equal(prompts[0].name, 'make_campaign');
  const got = await client.getPrompt({ name: 'make_campaign' });
  assert.equal(got.messages.length, 1);
  assert.equal(got.messages[0].role, 'user');
  assert.match(got.messages[0].content.text, /^# Plan a campaign for the brand\n/);
  await assert.rejects(client.getPrompt({ name: 'no_such_guide' }), (e) => e instanceof McpError && e.code === -32602);
});

test('resources: the guides, then the brands', async () => {
  const { resources } = await client.listResources();
  assert.equal(resources.length, 12);
  assert.equal(resources.at(-1).uri, 'studio://brands');
  const brands = await client.readResource({ uri: 'studio://brands' });
  const content = JSON.parse(brands.contents[0].text);
  assert.equal(content.selected, 'b1');
  assert.deepEqual(content.brands.map((b) => b.id), ['b1', 'b2', 'b3']);
  const guide = await client.readResource({ uri: 'studio://guide/fix_photo' });
  assert.equal(guide.contents[0].mimeType, 'text/markdown');
  assert.match(guide.contents[0].text, /^# Diagnose a flaw in a made picture\n/);
  const { resourceTemplates } = await client.listResourceTemplates();
  assert.deepEqual(resourceTemplates, []);
  await assert.rejects(
    client.readResource({ uri: 'studio://guide/Fix_photo' }),
    (e) => e instanceof McpError && e.code === -32002,
  );
});

test('tool calls: a record, and the errors as the protocol carries them', async () => {
  const ok = await client.callTool({ name: 'brand_book_read', arguments: {} });
  assert.equal(ok.isError, false);
  assert.equal(ok.structuredContent.kind, 'brand_book');
  assert.deepEqual(JSON.parse(ok.content[0].text), ok.structuredContent);
  for (const call of [
    { name: 'no_such_tool', arguments: {} },
    { name: 'template_project_read', arguments: {} },
  ]) {
    await assert.rejects(client.callTool(call), (e) => e instanceof McpError && e.code === -32602, call.name);
  }
  const foreign = await client.callTool({ name: 'brand_book_read', arguments: { brand: 'somebody-else' } });
  assert.equal(foreign.isError, true);
  assert.match(foreign.content[0].text, /^auth\.brand_unavailable: /);
});
