#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec2 vTexcoord;
uniform sampler2D image;

void main() {
  gl_FragColor = texture2D(image, vTexcoord);
}
