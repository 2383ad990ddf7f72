// Uploads one file with tus-js-client, for the upload benchmark's baseline.
// Prints the elapsed seconds.
//
// Usage: node tus_js_upload.mjs <endpoint> <file> <chunk size>
import fs from 'node:fs';
import * as tus from 'tus-js-client';

const [endpoint, file, chunkArg] = process.argv.slice(2);
const size = fs.statSync(file).size;
const started = process.hrtime.bigint();
const upload = new tus.Upload(fs.createReadStream(file), {
  endpoint,
  uploadSize: size,
  chunkSize: Number(chunkArg),
  retryDelays: [],
  metadata: { artifact_id: 'bench.zip' },
  onError: (err) => {
    console.error(`upload failed: ${err}`);
    process.exit(1);
  },
  onSuccess: () => {
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(seconds.toFixed(3));
  },
});
upload.start();
