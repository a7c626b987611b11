attribute vec3 position;
attribute vec2 texcoord;
varying vec2 vTexcoord;

void main() {
  gl_Position = vec4(position, 1.0);
  // Texel row 0 holds the photo's top row while t = 0 lies on the view's
  // bottom edge: sample at (s, 1 - t) so the view and the read-back agree.
  vTexcoord = vec2(texcoord.x, 1.0 - texcoord.y);
}
