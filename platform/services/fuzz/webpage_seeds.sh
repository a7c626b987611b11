#!/bin/sh
# Seeds for webpage_fuzz: the pages given, and small pages of the shapes the
# web view limits (tables, lists, comments, scripts, a charset in <meta>).
# Usage: webpage_seeds.sh <page>... <corpus folder>
set -e
for dir; do :; done
mkdir -p "$dir"
n=0
while [ $# -gt 1 ]; do cp "$1" "$dir/page-$n.html"; n=$((n + 1)); shift; done
printf '<html><head><title>T</title><meta charset="gbk"></head><body><p>x<br>y</body></html>' > "$dir/meta.html"
printf '<table border=1><tr><td><table><tr><td>x</td></tr></table></td><th>y</table>' > "$dir/tables.html"
printf '<ul><li>a<ol><li>b<li>c</ol><li>d</ul><dl><dt>e<dd>f</dl>' > "$dir/lists.html"
printf '<!-- <table> --><script>var t="<table>";</script><style>p{}</style><div><b><i>x</i></b></div>' > "$dir/skipped.html"
printf '<a href="kalmora://x">link</a><img src="a.png"/><pre>&amp;&#x4e00;&nbsp;</pre>' > "$dir/misc.html"
