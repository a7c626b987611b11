/*
 * Holds text as runs, each a UTF-8 string with one set of attributes, and measures and draws it
 * with Qt's text layout. Edits over a range go through forRange, which splits runs at UTF-16
 * offsets and rewrites the pieces inside. Measuring and drawing share layOut, which places the
 * lines and records where each one ends, so a line limit or a height limit is a lookup in those
 * bottoms. Drawing first shortens text through elided when the line break mode asks for it, then
 * lays out what is left and paints it in the current context.
 */
#include "platform/graphics/NSAttributedString.h"

#include "platform/graphics/ContextPrivate.h"
#include "platform/graphics/TextPrivate.h"
#include "platform/graphics/UIGraphics.h"

#include <QFontMetricsF>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>


NSAttributedString::NSAttributedString(const std::string& text, NSAttributes attributes) {
  // Empty text leaves no run at all and its attributes are dropped. Measuring then gives zero and
  // drawing does nothing.
  if (!text.empty()) runs_.push_back({text, std::move(attributes)});
}

std::string NSAttributedString::string() const {
  std::string s;
  for (auto& r : runs_) s += r.text;
  return s;
}

size_t NSAttributedString::length() const {
  size_t n = 0;
  for (auto& r : runs_) n += NSString_length(r.text);
  return n;
}

NSAttributes NSAttributedString::attributesAtIndex(size_t index) const {
  size_t at = 0;
  for (auto& r : runs_) {
    const size_t n = NSString_length(r.text);
    // With runs of 3 and 2 units, index 3 fails 3 < 3, moves `at` to 3, and finds the second run
    // by 3 < 5.
    if (index < at + n) return r.attributes;
    at += n;
  }
  return {};
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
  for (auto& r : other.runs()) runs_.push_back(r);
}

namespace {

// Splits runs so that UTF-16 offsets a and b fall on run boundaries, then
// calls f on every run inside [a, b).
template <class F>
void forRange(std::vector<NSAttributedString::Run>& runs, NSRange range, F f) {
  // A length past the end, however large, ends the range at the end.
  const size_t a = range.location;
  const size_t b = range.length > SIZE_MAX - a ? SIZE_MAX : a + range.length;
  std::vector<NSAttributedString::Run> out;
  size_t at = 0;
  for (auto& r : runs) {
    QString q = QString::fromStdString(r.text);
    const size_t n = size_t(q.size());
    // The range is clamped to this run and made relative to it. For runs of 3 and 4 units and the
    // range {2, 3}, a is 2 and b is 5: the first run gets lo 2, hi 3 and the second gets lo 0, hi
    // 2. A run outside the range gets lo equal to hi.
    size_t lo = std::clamp(a, at, at + n) - at, hi = std::clamp(b, at, at + n) - at;
    // A run holds whole characters: an end inside a surrogate pair moves
    // out of it (the range takes the whole character; an empty one, none).
    auto splitsPair = [&](size_t i) {
      return i > 0 && i < n && q[qsizetype(i - 1)].isHighSurrogate() && q[qsizetype(i)].isLowSurrogate();
    };
    // Taken before lo moves, since a lowered lo would make an empty range look like one that holds
    // a character. On a single surrogate pair, {1, 0} ends as lo 0, hi 0 and changes nothing,
    // while {1, 1} widens to lo 0, hi 2.
    const bool empty = hi <= lo;
    if (splitsPair(lo)) --lo;
    if (splitsPair(hi)) hi = empty ? lo : hi + 1;
    // Pieces of no length are skipped, so splitting never adds an empty run. f works on the
    // piece's own copy of the attributes, which leaves the parts outside the range as they were.
    auto cut = [&](size_t from, size_t to, bool inside) {
      if (to <= from) return;
      NSAttributedString::Run p{q.mid(qsizetype(from), qsizetype(to - from)).toStdString(), r.attributes};
      if (inside) f(p.attributes);
      out.push_back(std::move(p));
    };
    cut(0, lo, false);
    cut(lo, hi, true);
    cut(hi, n, false);
    at += n;
  }
  runs = std::move(out);
}

}  // namespace

void NSMutableAttributedString::setAttributes(const NSAttributes& attributes, NSRange range) {
  forRange(runs_, range, [&](NSAttributes& a) { a = attributes; });
}

void NSMutableAttributedString::addAttributes(const NSAttributes& attributes, NSRange range) {
  forRange(runs_, range, [&](NSAttributes& a) {
    if (attributes.font) a.font = attributes.font;
    if (attributes.foregroundColor) a.foregroundColor = attributes.foregroundColor;
    if (attributes.paragraphStyle) a.paragraphStyle = attributes.paragraphStyle;
    if (attributes.shadow) a.shadow = attributes.shadow;
    // Tests whether a value is given, not what it is: an explicit 0 is merged too and turns an
    // underline off.
    if (attributes.underlineStyle) a.underlineStyle = attributes.underlineStyle;
    if (attributes.strikethroughStyle) a.strikethroughStyle = attributes.strikethroughStyle;
  });
}

namespace {

// A finished layout. lineBottoms has one entry for each line of `layout`, at the same index,
// measured down from the top of the text; size is the widest line's natural width and the last
// bottom.
struct Laid {
  std::unique_ptr<QTextLayout> layout;
  QSizeF size;
  std::vector<double> lineBottoms;
};

UIFont::Ref fontOf(const NSAttributes& a) { return a.font ? a.font : UIFont::systemFontOfSize(12); }

QColor colourOf(const NSAttributes& a) {
  if (!a.foregroundColor) return QColor(0, 0, 0);
  return gfx::toQColor(a.foregroundColor->CGColor());
}

// Clipping belongs here because it too keeps a paragraph from wrapping; elided then hands such
// text back unchanged.
bool truncating(NSLineBreakMode m) {
  return m == NSLineBreakByTruncatingHead || m == NSLineBreakByTruncatingTail || m == NSLineBreakByTruncatingMiddle ||
         m == NSLineBreakByClipping;
}

constexpr double kTabInterval = 28;

// Qt scales a tab stop distance by the device's resolution against the
// screen's, which differ here (a 72 dpi device): the factor, measured once.
double tabScale() {
  static const double scale = [] {
    QTextLayout probe(QString(QChar('\t')), gfx::qfont(*UIFont::systemFontOfSize(12)), gfx::metricsDevice());
    QTextOption opt;
    opt.setUseDesignMetrics(true);
    opt.setTabStopDistance(100);
    probe.setTextOption(opt);
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLineWidth(1e6);
    probe.endLayout();
    // A lone tab's width over the 100 asked for. If it came out 75 wide, the factor would be 0.75,
    // and layOut would ask for 28 / 0.75, about 37.3, to get 28.
    const double w = line.naturalTextWidth() / 100;
    // layOut divides by this, so a zero measurement must not get through.
    return w > 0 ? w : 1.0;
  }();
  return scale;
}

// width < 0: unbounded, no wrapping.
Laid layOut(const std::vector<NSAttributedString::Run>& runs, double width) {
  // Comes before any font or layout is made here, as Qt's font classes need a GUI application.
  gfx::ensureGui();
  Laid out;
  QString text;
  QList<QTextLayout::FormatRange> formats;
  std::shared_ptr<NSParagraphStyle> style;
  for (auto& r : runs) {
    QString q = QString::fromStdString(r.text);
    QTextLayout::FormatRange fr;
    fr.start = int(text.size());
    fr.length = int(q.size());
    fr.format.setFont(gfx::qfont(*fontOf(r.attributes)));
    fr.format.setForeground(colourOf(r.attributes));
    fr.format.setFontUnderline(r.attributes.underlineStyle.value_or(0) != 0);
    fr.format.setFontStrikeOut(r.attributes.strikethroughStyle.value_or(0) != 0);
    formats.append(fr);
    // One paragraph style rules the whole layout: the first one found. Styles on later runs have
    // no effect.
    if (!style && r.attributes.paragraphStyle) style = r.attributes.paragraphStyle;
    text += q;
  }
  // QTextLayout breaks lines at the line separator, not at '\n'. The swap is one unit for one, so
  // the format ranges above, and offsets that draw counts in the runs, still match the layout.
  text.replace(QChar('\n'), QChar::LineSeparator);
  const NSParagraphStyle defaults;
  const NSParagraphStyle& ps = style ? *style : defaults;
  QFont base = runs.empty() ? gfx::qfont(*UIFont::systemFontOfSize(12)) : gfx::qfont(*fontOf(runs.front().attributes));
  out.layout = std::make_unique<QTextLayout>(text, base, gfx::metricsDevice());
  out.layout->setFormats(formats);
  QTextOption opt;
  const bool wrap = width >= 0 && !truncating(ps.lineBreakMode);
  opt.setWrapMode(!wrap ? QTextOption::NoWrap
                        : ps.lineBreakMode == NSLineBreakByCharWrapping ? QTextOption::WrapAnywhere
                                                                         : QTextOption::WrapAtWordBoundaryOrAnywhere);
  // Natural alignment has no case below and stays left.
  Qt::Alignment al = Qt::AlignLeft;
  if (ps.alignment == NSTextAlignmentCenter) al = Qt::AlignHCenter;
  if (ps.alignment == NSTextAlignmentRight) al = Qt::AlignRight;
  if (ps.alignment == NSTextAlignmentJustified) al = Qt::AlignJustify;
  opt.setAlignment(al);
  opt.setUseDesignMetrics(true);
  // UIKit's default paragraph style stops tabs every 28 points.
  opt.setTabStopDistance(kTabInterval / tabScale());
  out.layout->setTextOption(opt);
  out.layout->beginLayout();
  double y = 0, w = 0;
  bool first = true;
  const double lineWidth = width >= 0 ? width : 1e7;
  for (;;) {
    QTextLine line = out.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    // A final line break ends the last line; unlike Qt, UIKit starts no
    // empty line after it. The line stays, without height.
    if (!first && line.textStart() >= text.size()) {
      line.setPosition(QPointF(0, y));
      // Repeats the bottom of the line before, so lineBottoms still matches the layout's line
      // count, which draw uses to index it.
      out.lineBottoms.push_back(y);
      continue;
    }
    // Spacing is added before every line but the first, so none trails the last. A negative value
    // counts as zero.
    if (!first) y += std::max<CGFloat>(0, ps.lineSpacing);
    first = false;
    // The fonts' own (unrounded) ascent and descent make the line, as UIKit's lineHeight.
    double asc = 0, desc = 0;
    // At least one position wide, so that a line without characters still overlaps the format at
    // its start and gets a height from it.
    const int a = line.textStart(), b = line.textStart() + std::max(1, line.textLength());
    for (const auto& fr : formats) {
      if (fr.start + fr.length <= a || fr.start >= b) continue;
      QFontMetricsF fm(fr.format.font(), gfx::metricsDevice());
      asc = std::max(asc, fm.ascent());
      desc = std::max(desc, fm.descent());
    }
    // No format gave a height, so the base font does.
    if (asc == 0 && desc == 0) {
      QFontMetricsF fm(base, gfx::metricsDevice());
      asc = fm.ascent(), desc = fm.descent();
    }
    // Qt puts the baseline at the line's position plus its own ascent; the shift makes it land at
    // y + asc. With y 20, asc 11.4 and a Qt ascent of 12, the line goes to 19.4 and its baseline
    // to 31.4.
    line.setPosition(QPointF(0, y + asc - line.ascent()));
    y += asc + desc;
    w = std::max(w, line.naturalTextWidth());
    out.lineBottoms.push_back(y);
  }
  out.layout->endLayout();
  out.size = QSizeF(w, y);
  return out;
}

// Cuts the runs to `width` as the line break mode says, each kept character
// with its own run's attributes; the "…" takes those of the character it
// stands beside.
std::vector<NSAttributedString::Run> elided(const std::vector<NSAttributedString::Run>& runs, double width) {
  // Needs at least one run.
  const NSAttributes& a = runs.front().attributes;
  const NSLineBreakMode m = a.paragraphStyle ? a.paragraphStyle->lineBreakMode : NSLineBreakByWordWrapping;
  if (m == NSLineBreakByClipping) return runs;
  // Grapheme clusters, each with its run and advance.
  struct Piece {
    size_t run;
    QString text;
    double advance;
  };
  std::vector<Piece> pieces;
  double total = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    const QString q = QString::fromStdString(runs[r].text);
    QFontMetricsF fm(gfx::qfont(*fontOf(runs[r].attributes)), gfx::metricsDevice());
    // Cutting between grapheme clusters keeps a base letter with its accents and a joined emoji
    // whole. The finder returns -1 after the end, which stops the loop.
    QTextBoundaryFinder bf(QTextBoundaryFinder::Grapheme, q);
    qsizetype from = 0;
    for (qsizetype to = bf.toNextBoundary(); to > 0; from = to, to = bf.toNextBoundary()) {
      const QString g = q.mid(from, to - from);
      pieces.push_back({r, g, fm.horizontalAdvance(g)});
      total += pieces.back().advance;
    }
  }
  if (pieces.empty()) return runs;
  // Shaped text (kerning, ligatures) may be wider than its characters'
  // advances added up: the laid-out width decides what fits.
  auto laidWidth = [](const std::vector<NSAttributedString::Run>& r) { return layOut(r, -1).size.width(); };
  if (total <= width && laidWidth(runs) <= width) return runs;
  const QString dots = QString(QChar(0x2026));
  // Measured in the font of the run the dots will join, as runs may differ in size.
  auto dotsWidth = [&](size_t run) {
    return QFontMetricsF(gfx::qfont(*fontOf(runs[run].attributes)), gfx::metricsDevice()).horizontalAdvance(dots);
  };
  // Keep [0, head) and [tail, n) with the dots between.
  const size_t n = pieces.size();
  // Nothing is kept at first; head grows up or tail grows down while the text fits. With ten
  // characters and dots all 10 wide and a width of 55, tail truncation stops at head 4: four
  // characters and the dots take 50, a fifth would take 60.
  size_t head = 0, tail = n;
  double used = 0;
  if (m == NSLineBreakByTruncatingHead) {
    const double room = width - dotsWidth(pieces.back().run);
    while (tail > 0 && used + pieces[tail - 1].advance <= room) used += pieces[--tail].advance;
  } else if (m == NSLineBreakByTruncatingMiddle) {
    // The front may use half the room, then the back takes what remains. In the same example room
    // is 45: the front keeps two characters within 22.5, the back two more within 45.
    const double room = width - dotsWidth(pieces.front().run);
    while (head < n && used + pieces[head].advance <= room / 2) used += pieces[head++].advance;
    while (tail > head && used + pieces[tail - 1].advance <= room) used += pieces[--tail].advance;
  } else {
    while (head < n && used + pieces[head].advance + dotsWidth(pieces[head].run) <= width) used += pieces[head++].advance;
  }
  auto assemble = [&] {
    // The dots follow the last kept character at the front, else the first kept at the back, else
    // the first run when nothing is kept.
    const size_t dotsRun = head > 0 ? pieces[head - 1].run : tail < n ? pieces[tail].run : pieces.front().run;
    std::vector<NSAttributedString::Run> out;
    // An index no run has, so the first append opens a new run instead of touching an empty `out`.
    size_t lastRun = runs.size();
    auto append = [&](size_t run, const QString& text) {
      if (run == lastRun)
        out.back().text += text.toStdString();
      else
        out.push_back({text.toStdString(), runs[run].attributes});
      lastRun = run;
    };
    for (size_t i = 0; i < head; ++i) append(pieces[i].run, pieces[i].text);
    append(dotsRun, dots);
    for (size_t i = tail; i < n; ++i) append(pieces[i].run, pieces[i].text);
    // The paragraph style stays on the first run, where layout reads it.
    out.front().attributes.paragraphStyle = a.paragraphStyle;
    return out;
  };
  std::vector<NSAttributedString::Run> out = assemble();
  // Drop one more character at the cut while the shaped line is too wide.
  while ((head > 0 || tail < n) && laidWidth(out) > width) {
    // Head mode drops from the back part, tail mode from the front part, and middle mode from
    // whichever side keeps more, the front on a tie. The loop can end with the dots alone, even if
    // they are wider than `width`.
    if (m == NSLineBreakByTruncatingHead || (m == NSLineBreakByTruncatingMiddle && n - tail > head && tail < n))
      ++tail;
    else if (head > 0)
      --head;
    else
      ++tail;
    out = assemble();
  }
  return out;
}

// `bounded` makes the rectangle's width wrap or shorten the text and its height limit the lines;
// otherwise only the origin matters. truncateLast has an effect only when bounded.
void draw(const std::vector<NSAttributedString::Run>& runsIn, CGRect rect, bool bounded, bool truncateLast = false) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c || runsIn.empty()) return;
  std::vector<NSAttributedString::Run> runs = runsIn;
  // A copy: the runs are replaced below when the text is cut.
  const NSAttributes first = runs.front().attributes;
  if (bounded && first.paragraphStyle && truncating(first.paragraphStyle->lineBreakMode)) {
    Laid probe = layOut(runs, -1);
    if (probe.size.width() > rect.size.width) runs = elided(runs, rect.size.width);
  }
  Laid laid = layOut(runs, bounded ? std::max<CGFloat>(0, rect.size.width) : -1);
  // Whole lines only, and at least the first.
  int lines = laid.layout->lineCount();
  if (bounded)
    while (lines > 1 && laid.lineBottoms[size_t(lines - 1)] > rect.size.height + 0.5) --lines;
  auto& im = c->impl();
  // The shadow is set on the context's own state, so this copy is put back at the end to keep it
  // off later drawing.
  const auto saved = im.gs;
  // The first run's shadow serves the whole text.
  if (first.shadow) {
    const CGAffineTransform m = im.gs.ctm;
    // The matrix's mean scale, as the context takes shadow offset and blur in base space. With a
    // and d both 2 and no rotation, s is 2: a blur of 5 becomes 10 and an offset of {0, 3} becomes
    // {0, 6}, or {0, -6} when d is -2.
    const double s = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
    auto col = first.shadow->shadowColor ? first.shadow->shadowColor->CGColor() : CGColorCreateGenericGray(0, 1.0 / 3);
    const CGSize off = first.shadow->shadowOffset;
    const double flip = m.d < 0 ? -1 : 1;  // y-down user space: down is -y in base space
    CGContextSetShadowWithColor(c, {off.width * s, off.height * s * flip}, first.shadow->shadowBlurRadius * s, col);
  }
  // The last visible line, when text was cut after it, ends in an ellipsis.
  std::unique_ptr<Laid> tail;
  double tailY = 0;
  if (truncateLast && bounded && lines < laid.layout->lineCount()) {
    const QTextLine last = laid.layout->lineAt(lines - 1);
    const int from = last.textStart();
    std::vector<NSAttributedString::Run> rest;
    int at = 0;
    // The line's own paragraph only: a new line after it is text cut off as
    // well, so the line then ends in "…" even when it is short.
    bool paragraphEnds = false;
    for (auto& r : runs) {
      if (paragraphEnds) break;
      QString q = QString::fromStdString(r.text);
      // Where the line starts inside this run. For a line starting at 7 and runs of 5 and 6 units,
      // the first gives lo 7 and is skipped, the second gives 7 - 5 = 2.
      const int lo = std::max(0, from - at);
      at += int(q.size());
      if (lo >= q.size()) continue;
      q = q.mid(lo);
      const qsizetype nl = q.indexOf(QChar('\n'));
      if (nl >= 0) {
        q = q.left(nl) + QChar(0x2026);
        paragraphEnds = true;
      }
      rest.push_back({q.toStdString(), r.attributes});
    }
    NSAttributes a = rest.front().attributes;
    // A copy, because the style is shared with the caller's attributes. Its alignment and spacing
    // carry over; the new mode stops wrapping and tells elided to cut at the end.
    auto style = std::make_shared<NSParagraphStyle>(a.paragraphStyle ? *a.paragraphStyle : NSParagraphStyle());
    style->lineBreakMode = NSLineBreakByTruncatingTail;
    rest.front().attributes.paragraphStyle = style;
    tail = std::make_unique<Laid>(layOut(elided(rest, rect.size.width), rect.size.width));
    // The top of the line being replaced. With three lines kept, the second ending at 40 and a
    // spacing of 4, it is 44. The count then drops by one so the original line is not drawn under
    // the new one.
    tailY = lines > 1 ? laid.lineBottoms[size_t(lines - 2)] + std::max<CGFloat>(0, style->lineSpacing) : 0;
    --lines;
  }
  const QTransform t = im.userToDevice();
  QTextLayout* layout = laid.layout.get();
  const double pad = 4;  // glyphs may reach a little past their advances
  // Covers the larger of rectangle and text, since text may be wider or taller than its rectangle.
  const QRectF bounds = t.mapRect(QRectF(rect.origin.x - pad, rect.origin.y - pad,
                                         std::max(rect.size.width, laid.size.width()) + 2 * pad,
                                         std::max(rect.size.height, laid.size.height()) + 2 * pad));
  im.paint(
      [&](QPainter& p) {
        p.setTransform(t, true);
        for (int i = 0; i < lines; ++i) layout->lineAt(i).draw(&p, QPointF(rect.origin.x, rect.origin.y));
        if (tail && tail->layout->lineCount() > 0)
          tail->layout->lineAt(0).draw(&p, QPointF(rect.origin.x, rect.origin.y + tailY));
      },
      bounds);
  im.gs = saved;
}

}  // namespace

CGRect NSAttributedString::boundingRectWithSize(CGSize size, NSStringDrawingOptions options) const {
  if (runs_.empty()) return CGRectZero;
  const bool multi = options & NSStringDrawingUsesLineFragmentOrigin;
  Laid laid = layOut(runs_, multi ? std::max<CGFloat>(0, size.width) : -1);
  // Falls back to the last line that fits, and at least the first. With bottoms at 20, 40 and 60
  // and a height of 50, h becomes 40. The width still counts the lines left out.
  double h = laid.size.height();
  if (multi)
    for (size_t i = laid.lineBottoms.size(); i > 1 && laid.lineBottoms[i - 1] > size.height + 0.5; --i) h = laid.lineBottoms[i - 2];
  return CGRectMake(0, 0, laid.size.width(), h);
}

CGSize NSAttributedString::size() const {
  if (runs_.empty()) return CGSizeZero;
  Laid laid = layOut(runs_, -1);
  return {laid.size.width(), laid.size.height()};
}

// A rectangle of negative width or height is first turned into the same area with positive ones,
// as layout needs a real width.
void NSAttributedString::drawInRect(CGRect rect) const { draw(runs_, CGRectStandardize(rect), true); }
void NSAttributedString::drawAtPoint(CGPoint point) const { draw(runs_, CGRectMake(point.x, point.y, 0, 0), false); }
// Without the line fragment option the text is unbounded, so the truncation option has no effect
// either.
void NSAttributedString::drawWithRect(CGRect rect, NSStringDrawingOptions options) const {
  draw(runs_, CGRectStandardize(rect), options & NSStringDrawingUsesLineFragmentOrigin,
       options & NSStringDrawingTruncatesLastVisibleLine);
}

CGSize NSString_sizeWithAttributes(const std::string& text, const NSAttributes& a) { return NSAttributedString(text, a).size(); }
CGRect NSString_boundingRectWithSize(const std::string& text, CGSize size, NSStringDrawingOptions options,
                                     const NSAttributes& a) {
  return NSAttributedString(text, a).boundingRectWithSize(size, options);
}
void NSString_drawInRect(const std::string& text, CGRect rect, const NSAttributes& a) {
  NSAttributedString(text, a).drawInRect(rect);
}
void NSString_drawAtPoint(const std::string& text, CGPoint point, const NSAttributes& a) {
  NSAttributedString(text, a).drawAtPoint(point);
}

CGFloat NSAttributedString_heightOfLines(const NSAttributedString& text, CGFloat width, long lines,
                                         CGFloat* laidWidth) {
  // Set before the early return, so the caller gets a width for empty text too.
  if (laidWidth) *laidWidth = 0;
  if (text.runs().empty()) return 0;
  Laid laid = layOut(text.runs(), std::max<CGFloat>(0, width));
  // The widest of all the lines, including those beyond the limit.
  if (laidWidth) *laidWidth = laid.size.width();
  // A limit of zero or less, or one the text does not exceed, gives the full height. With bottoms
  // at 20, 44 and 68, a limit of 2 gives 44, without the spacing after the second line.
  if (lines <= 0 || size_t(lines) >= laid.lineBottoms.size()) return laid.size.height();
  return laid.lineBottoms[size_t(lines - 1)];
}
