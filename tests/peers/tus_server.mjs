// The real tus server for the C++ tests and benchmarks: @tus/server with
// @tus/file-store, on 127.0.0.1 only. Prints "listening <port>" once ready.
//
// Usage: node tus_server.mjs <store folder> [port]
import http from 'node:http';
import { Server } from '@tus/server';
import { FileStore } from '@tus/file-store';

const [directory, portArg] = process.argv.slice(2);
if (!directory) {
  console.error('usage: node tus_server.mjs <store folder> [port]');
  process.exit(2);
}

const tus = new Server({ path: '/files', datastore: new FileStore({ directory }) });
const server = http.createServer((req, res) => tus.handle(req, res));
// Idle connections stay open. Node closes one after 5 s without a request,
// and when the server or its client stalls that long on a loaded machine,
// the close crosses a request the client has already sent on it: the request
// is lost, and an upload retries a chunk for a reason of the test's own.
server.keepAliveTimeout = 0;
server.listen(Number(portArg || 0), '127.0.0.1', () => {
  console.log(`listening ${server.address().port}`);
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
