#!/usr/bin/env node
// Runs a TensorFlow.js graph model on raw float32 input and writes each
// output as raw little-endian float32, or times repeated runs.
//
//   node run.js --model DIR/model.json --input in.f32 --shape 1,256,256,3
//               [--backend cpu|wasm] [--threads N] [--out DIR] [--bench RUNS]
//
// Node packages are resolved from KALMORA_REFERENCE_MODULES (the folder that
// scripts/setup fills) when set.
'use strict';
const fs = require('fs');
const path = require('path');
const {loadModel} = require('./graph_model');

function args() {
  const a = {backend: 'cpu', threads: 1, bench: 0};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    const k = argv[i].replace(/^--/, '');
    a[k] = argv[i + 1];
  }
  if (!a.model || !a.input || !a.shape) {
    console.error('usage: run.js --model model.json --input in.f32 --shape 1,256,256,3 [--backend cpu|wasm] [--threads N] [--out DIR] [--bench RUNS]');
    process.exit(2);
  }
  a.shape = a.shape.split(',').map(Number);
  a.threads = Number(a.threads);
  a.bench = Number(a.bench);
  return a;
}

async function main() {
  const a = args();
  const {tf, model} = await loadModel(a.backend, a.model, () => {
    if (a.backend !== 'wasm') return;
    const wasm = require('@tensorflow/tfjs-backend-wasm');
    wasm.setThreadsCount && wasm.setThreadsCount(a.threads);
    const dist = path.dirname(require.resolve('@tensorflow/tfjs-backend-wasm/package.json'));
    wasm.setWasmPaths(path.join(dist, 'dist') + path.sep);
  });
  const raw = fs.readFileSync(a.input);
  const count = a.shape.reduce((x, y) => x * y, 1);
  if (raw.length !== count * 4) {
    console.error(`input holds ${raw.length / 4} floats, the shape needs ${count}`);
    process.exit(1);
  }
  const data = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.length));
  const input = tf.tensor(data, a.shape, 'float32');
  const names = model.outputs.map((o) => o.name);

  if (a.bench > 0) {
    const times = [];
    for (let i = 0; i < a.bench + 1; ++i) {
      const t0 = process.hrtime.bigint();
      const out = model.execute(input, names);
      const list = Array.isArray(out) ? out : [out];
      for (const t of list) await t.data();
      tf.dispose(list);
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      if (i > 0) times.push(ms);  // the first run compiles and warms up
    }
    times.sort((x, y) => x - y);
    const median = times[Math.floor(times.length / 2)];
    console.log(JSON.stringify({backend: a.backend, threads: a.threads, runs: a.bench, median_ms: median}));
    return;
  }
  const out = model.execute(input, names);
  const list = Array.isArray(out) ? out : [out];
  const outDir = a.out || '.';
  fs.mkdirSync(outDir, {recursive: true});
  const index = [];
  for (let i = 0; i < list.length; ++i) {
    const values = await list[i].data();
    const file = path.join(outDir, `output${i}.f32`);
    fs.writeFileSync(file, Buffer.from(values.buffer, values.byteOffset, values.byteLength));
    index.push({name: names[i], shape: list[i].shape, file});
  }
  fs.writeFileSync(path.join(outDir, 'outputs.json'), JSON.stringify(index, null, 2));
  console.log(JSON.stringify(index));
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
