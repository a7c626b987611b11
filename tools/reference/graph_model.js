// Loads a TensorFlow.js graph model (model.json and its weight shards) from
// disk for tf.loadGraphModel, and resolves Node packages from
// KALMORA_REFERENCE_MODULES (the folder scripts/setup fills) when set.
'use strict';
const fs = require('fs');
const path = require('path');
const Module = require('module');

if (process.env.KALMORA_REFERENCE_MODULES) {
  process.env.NODE_PATH = process.env.KALMORA_REFERENCE_MODULES;
  Module._initPaths();
}

function fileHandler(modelPath) {
  return {
    load: async () => {
      const json = JSON.parse(fs.readFileSync(modelPath, 'utf8'));
      const dir = path.dirname(modelPath);
      const specs = [];
      const buffers = [];
      for (const group of json.weightsManifest) {
        for (const p of group.paths) buffers.push(fs.readFileSync(path.join(dir, p)));
        specs.push(...group.weights);
      }
      const all = Buffer.concat(buffers);
      return {
        modelTopology: json.modelTopology,
        format: json.format,
        generatedBy: json.generatedBy,
        convertedBy: json.convertedBy,
        signature: json.signature,
        userDefinedMetadata: json.userDefinedMetadata,
        weightSpecs: specs,
        weightData: all.buffer.slice(all.byteOffset, all.byteOffset + all.byteLength),
      };
    },
  };
}

// tfjs and the model, loaded with standard output kept for results (tfjs
// greets Node users there); setup(tf) runs before the backend is chosen.
async function loadModel(backend, modelPath, setup) {
  const log = console.log;
  console.log = (...m) => console.error(...m);
  try {
    const tf = require('@tensorflow/tfjs');
    if (setup) setup(tf);
    await tf.setBackend(backend);
    await tf.ready();
    const model = await tf.loadGraphModel(fileHandler(modelPath));
    tf.tidy(() => tf.zeros([1]).add(1));
    return {tf, model};
  } finally {
    console.log = log;
  }
}

module.exports = {fileHandler, loadModel};
