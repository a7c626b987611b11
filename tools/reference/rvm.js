#!/usr/bin/env node
// Runs the Robust Video Matting network (rvm of the model package) on one
// still image, as the first frame of a video: the recurrent inputs are zero.
// Writes the alpha (pha) as raw little-endian float32, one value a pixel.
//
//   node rvm.js --model DIR/rvm.json --input photo.f32 --shape H,W --out alpha.f32 [--ratio 0.5]
//
// --shape may also name a file that holds "H,W".
// The input is H x W x 3 float32 R, G, B in 0..1. --ratio is the network's
// downsample ratio (default: the one that brings the long side to 512 px,
// at most 1). Node packages resolve as in run.js.
'use strict';
const fs = require('fs');
const path = require('path');
const {loadModel} = require('./graph_model');

function args() {
  const a = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) a[argv[i].replace(/^--/, '')] = argv[i + 1];
  if (!a.model || !a.input || !a.shape || !a.out) {
    console.error('usage: rvm.js --model rvm.json --input photo.f32 --shape H,W --out alpha.f32 [--ratio R]');
    process.exit(2);
  }
  const shape = fs.existsSync(a.shape) ? fs.readFileSync(a.shape, 'utf8').trim() : a.shape;
  a.shape = shape.split(',').map(Number);
  return a;
}

async function main() {
  const a = args();
  const {tf, model} = await loadModel('cpu', a.model);
  const [h, w] = a.shape;
  const raw = fs.readFileSync(a.input);
  if (raw.length !== h * w * 3 * 4) {
    console.error(`input holds ${raw.length / 4} floats, ${h} x ${w} x 3 needs ${h * w * 3}`);
    process.exit(1);
  }
  const data = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.length));
  const ratio = a.ratio ? Number(a.ratio) : Math.min(1, 512 / Math.max(h, w));
  const inputs = {
    src: tf.tensor(data, [1, h, w, 3], 'float32'),
    r1i: tf.tensor(0), r2i: tf.tensor(0), r3i: tf.tensor(0), r4i: tf.tensor(0),
    downsample_ratio: tf.tensor(ratio),
  };
  const pha = await model.executeAsync(inputs, 'Identity_1:0');
  if (pha.shape[1] !== h || pha.shape[2] !== w) {
    console.error(`alpha has shape ${pha.shape}, expected 1,${h},${w},1`);
    process.exit(1);
  }
  const values = await pha.data();
  fs.mkdirSync(path.dirname(path.resolve(a.out)), {recursive: true});
  fs.writeFileSync(a.out, Buffer.from(values.buffer, values.byteOffset, values.byteLength));
  console.log(JSON.stringify({out: a.out, shape: pha.shape, ratio}));
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
