// The pages of the effects that keep their text moving: circular text, curved loop, rotating text
// and scrolling rows.
#include <algorithm>
#include <cmath>

#include "base/appfunctions.h"
#include "widgets/animatedpageframe.h"

using namespace AnimatedPage;

// Builds a disc of letters that turns without end. buildHtml works out discPx from the space given
// to the effect, and every size here derives from it, so a new space needs a new page. The script
// puts one span per character round the disc and then turns only the disc element, so the letters
// keep their places.
QString circularTextPage(const CircularText &effect, const AnimatedTextView &view, double discPx,
                         const WebFontHosts &fonts)
{
    const AnimatedTypography &type = view.typography;
    safePrint(QStringLiteral("Building CircularText HTML with discPx: ") + real(discPx), 3);
    safePrint(QStringLiteral("  font-family: ") + type.fontFamilyCss(), 3);
    AnimatedPageParts parts;
    // Only right-to-left text asks for the web font links. The flag also makes the page frame open
    // its content policy for the font hosts, so the two belong together.
    parts.fontLinks = type.isRtl;
    const QString disc = fixed(discPx, 1) + QStringLiteral("px");
    // Each span fills the whole disc through inset: 0 and centres its letter at the top edge. Its
    // rotation therefore turns around the middle of the disc and carries the letter along the rim.
    // Without the full-size box a letter would spin on its own spot.
    parts.effectCss = QStringLiteral(".circular-text {\n  position: relative;\n  margin: 0 auto;\n  width: ") + disc +
                      QStringLiteral(";\n  height: ") + disc +
                      QStringLiteral(";\n  border-radius: 50%;\n  font-weight: ") + QString::number(type.fontWeight) +
                      QStringLiteral(";\n  color: ") + cssValue(TextEffects::cssColor(type.letterColor)) +
                      QStringLiteral(";\n  text-align: center;\n  transform-origin: 50% 50%;\n}\n"
                                     ".circular-text span {\n  position: absolute;\n  display: inline-block;\n"
                                     "  inset: 0;\n  font-size: ") +
                      type.fontSizeValue(discPx) +
                      QStringLiteral(";\n  transition: all 0.5s cubic-bezier(0,0,0,1);\n}");
    // The element stays empty here because the script creates the letters. That way the text
    // reaches the page as textContent and is not parsed as markup.
    parts.body = QStringLiteral("<div id=\"circle\" class=\"") + animatedClass(QStringLiteral("circular-text"), view) +
                 QStringLiteral("\"></div>");
    // Only "counterClockwise" gives -1; every other value turns clockwise. The script multiplies
    // the turn by this sign.
    parts.script = QStringLiteral("const cfg = {text: ") + jsString(effect.text) + QStringLiteral(", spinDuration: ") +
                   real(effect.spinDurationSec) + QStringLiteral(", direction: ") +
                   (effect.direction == u"counterClockwise" ? QStringLiteral("-1") : QStringLiteral("1")) +
                   QStringLiteral(", isRtl: ") + flag(type.isRtl) + QStringLiteral("};\n");
    // Letters sit 360 / n degrees apart: four letters stand at 0, 90, 180 and 270. Right-to-left
    // text is reversed first because the letters are placed clockwise. build() empties the disc
    // before filling it, so a resize doesn't double the letters. The turn follows elapsed time and
    // not the frame count: with a spinDuration of 20 the disc turns 18 degrees a second. A frame
    // counts for at most 0.05 s, here 0.9 degrees, so a page that was paused goes on smoothly
    // instead of jumping.
    parts.script += QStringLiteral(R"JS(
const circle = document.getElementById('circle');
function build() {
  circle.innerHTML = '';
  const letters = Array.from(cfg.text);
  if (cfg.isRtl) letters.reverse();
  const n = letters.length;
  letters.forEach((ch, i) => {
    const s = document.createElement('span');
    s.textContent = ch;
    const f = Math.PI / n * i;
    s.style.transform = 'rotateZ(' + (360 / n * i) + 'deg) translate3d(' + f + 'px,' + f + 'px,0)';
    circle.appendChild(s);
  });
}
build();
window.addEventListener('resize', build);
let turn = 0, last = null;
function frame(t) {
  const dt = last === null ? 0 : Math.min((t - last) / 1000, 0.05);
  last = t;
  turn += 360 / cfg.spinDuration * dt * cfg.direction;
  circle.style.transform = 'rotate(' + turn + 'deg) scale(1)';
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS");
    return animatedPageFrame(parts, view, fonts);
}

// Runs a repeated text along an SVG curve. The page first measures one copy of the text in a
// hidden element, fills the path with enough copies, and then shifts the start offset by a small
// step in each animation frame.
QString curvedLoopPage(const CurvedLoop &effect, const AnimatedTextView &view, double bandPx, const WebFontHosts &fonts)
{
    const AnimatedTypography &type = view.typography;
    // The size is a share of the band height, held between 7 and 24 percent and never below 8 px.
    // A band of 400 px at 10 percent gives 40 px; a band of 60 px would give 6 and is raised to 8.
    const double fontPx = std::max(8.0, bandPx * std::clamp(type.sizePercent, 7.0, 24.0) / 100.0);
    const double depth = std::clamp(effect.curveDepth, 0.0, 800.0);
    // Height of the curve's control point. Both ends of the path lie at 60, so 60 draws a straight
    // line. SVG y grows downwards, so subtracting the depth lifts the middle. A quadratic curve
    // goes half the way to its control point: "smile" with depth 200 puts the control at -140 and
    // the middle of the curve at -40.
    const double control = effect.curveShape == u"smile" ? 60 - depth : effect.curveShape == u"frown" ? 60 + depth : 60;
    AnimatedPageParts parts;
    // The jacket starts hidden and is shown by the script once the text has been measured and laid
    // out. The svg lets a deep curve leave its view box, and the jacket cuts off what goes past
    // the page.
    parts.effectCss = QStringLiteral(".curved-loop-jacket {\n  width: 100%;\n  height: 100%;\n  display: flex;\n"
                                     "  align-items: center;\n  justify-content: center;\n  overflow: hidden;\n"
                                     "  user-select: none;\n  visibility: hidden;\n}\n"
                                     ".curved-loop-svg { width: 100%; min-height: 220px; aspect-ratio: 100 / 12; "
                                     "overflow: visible; }\n.curved-text {\n  font-family: ") +
                      type.fontFamilyCss() + QStringLiteral(";\n  font-weight: ") + QString::number(type.fontWeight) +
                      QStringLiteral(";\n  fill: ") + cssValue(TextEffects::cssColor(type.letterColor)) +
                      QStringLiteral(";\n  dominant-baseline: middle;\n  text-transform: uppercase;\n"
                                     "  text-anchor: start;\n  line-height: 1;\n  paint-order: stroke;\n"
                                     "  letter-spacing: 0.05em;\n}");
    // The measuring text has the same class as the visible one, so upper case, weight and letter
    // spacing count in its length. It is hidden through visibility, as display: none would take
    // away the layout that the measuring needs. The path starts 100 units before the 1440 wide
    // view box and ends 100 after it, so letters come and go outside the view.
    parts.body =
        QStringLiteral("<div id=\"jacket\" class=\"curved-loop-jacket\">"
                       "<svg class=\"curved-loop-svg\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1440 120\">"
                       "<text id=\"measure\" class=\"curved-text\" xml:space=\"preserve\" "
                       "style=\"visibility:hidden;opacity:0;pointer-events:none\"></text>"
                       "<path id=\"curvePath\" d=\"M-100,60 Q720,") +
        fixed(control, 1) +
        QStringLiteral(" 1540,60\" fill=\"none\" stroke=\"transparent\"/>"
                       "<text id=\"scrollText\" class=\"curved-text\" xml:space=\"preserve\" "
                       "style=\"visibility:hidden\"><textPath id=\"textPath\" href=\"#curvePath\" "
                       "startOffset=\"0px\"></textPath></text></svg></div>");
    // Speed is a step per animation frame in view box units, not per second, so the pace follows
    // the refresh rate of the display. Every direction but "right" runs to the left.
    parts.script = QStringLiteral("const cfg = {text: ") + jsString(effect.text) + QStringLiteral(", separator: ") +
                   jsString(effect.separator) + QStringLiteral(", direction: ") +
                   jsString(effect.direction == u"right" ? QStringLiteral("right") : QStringLiteral("left")) +
                   QStringLiteral(", speed: ") + fixed(std::clamp(effect.speed, 0.7, 10.0), 2) +
                   QStringLiteral(", fontPx: ") + fixed(fontPx, 1) + QStringLiteral("};\n");
    // One unit is the text without trailing blanks, the separator and a no-break space. Until its
    // length is above zero, the script tries again in the next frame, since dividing by it would
    // otherwise fail. A length of 500 gives ceil(3.6) + 2 = 6 copies. The offset stays between
    // minus one length and zero; at either end it moves by exactly one length, which shows the
    // same picture and hides the restart.
    parts.script += QStringLiteral(R"JS(
const jacket = document.getElementById('jacket');
const measure = document.getElementById('measure');
const text = document.getElementById('scrollText');
const path = document.getElementById('textPath');
const unit = cfg.text.replace(/[ \u00A0]+$/, '') + cfg.separator + '\u00A0';
measure.style.fontSize = cfg.fontPx + 'px';
text.style.fontSize = cfg.fontPx + 'px';
let spacing = 0, offset = 0, moving = false;
function frame() {
  if (!moving) {
    measure.textContent = unit;
    spacing = measure.getComputedTextLength();
    if (!(spacing > 0)) { requestAnimationFrame(frame); return; }
    path.textContent = unit.repeat(Math.ceil(1800 / spacing) + 2);
    offset = -spacing;
    text.style.visibility = 'visible';
    jacket.style.visibility = 'visible';
    moving = true;
  } else {
    offset += cfg.direction === 'right' ? cfg.speed : -cfg.speed;
    if (offset <= -spacing) offset += spacing;
    if (offset > 0) offset -= spacing;
  }
  path.setAttribute('startOffset', offset + 'px');
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS");
    return animatedPageFrame(parts, view, fonts);
}

// Builds a line in which one slot changes its word between a fixed prefix and suffix. The script
// fills the slot with spans, moves them in, and at each tick moves them out before it puts in the
// next word.
QString rotatingTextPage(const RotatingText &effect, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    // The page's timer fires every hold plus swap milliseconds, so the hold is not the full time
    // between two words.
    const int hold = std::clamp(effect.rotationIntervalMs, 400, 8000);
    const int swap = std::clamp(effect.swapDurationMs, 100, 2000);
    AnimatedPageParts parts;
    // The slot clips its content, so letters shifted by 110 percent are out of sight before they
    // enter and after they leave. Without the pill, the slot gets neutral values and the word
    // looks like the rest of the line.
    parts.effectCss =
        QStringLiteral(".rt-root {\n  display: block;\n  width: 90%;\n  white-space: pre-wrap;\n"
                       "  word-break: normal;\n  overflow-wrap: normal;\n  ") +
        view.typography.toCss() +
        QStringLiteral("\n}\n.rt-static { display: inline; }\n"
                       ".rt-slot { display: inline-block; overflow: hidden; vertical-align: bottom; "
                       "white-space: nowrap; direction: inherit; unicode-bidi: plaintext; background: ") +
        (effect.pill ? cssValue(TextEffects::cssColor(effect.pillBg)) : QStringLiteral("transparent")) +
        QStringLiteral("; color: ") +
        (effect.pill ? cssValue(TextEffects::cssColor(effect.pillTextColor)) : QStringLiteral("inherit")) +
        QStringLiteral("; padding: ") + (effect.pill ? QStringLiteral("0.1em 0.4em") : QStringLiteral("0")) +
        QStringLiteral("; border-radius: ") + (effect.pill ? QStringLiteral("0.35em") : QStringLiteral("0")) +
        QStringLiteral("; }\n#prefix, #slot, #suffix { margin-inline-end: 0.25em; }\n"
                       ".rt-char { display: inline-block; }");
    // Empty prefixes and suffixes get no element, because their margin would still leave a gap
    // beside the slot. The script skips ids it doesn't find.
    parts.body =
        QStringLiteral("<div id=\"root\" class=\"") + animatedClass(QStringLiteral("rt-root"), view) +
        QStringLiteral("\">") +
        (effect.prefix.isEmpty() ? QString() : QStringLiteral("<span id=\"prefix\" class=\"rt-static\"></span>")) +
        QStringLiteral("<span id=\"slot\" class=\"rt-slot\"></span>") +
        (effect.suffix.isEmpty() ? QString() : QStringLiteral("<span id=\"suffix\" class=\"rt-static\"></span>")) +
        QStringLiteral("</div>");
    // The effect name goes in as given; the script falls back to slideUp for a name it doesn't
    // know.
    parts.script = QStringLiteral("const cfg = {words: ") + jsStringList(effect.words) + QStringLiteral(", prefix: ") +
                   jsString(effect.prefix) + QStringLiteral(", suffix: ") + jsString(effect.suffix) +
                   QStringLiteral(", effect: ") + jsString(effect.effect) + QStringLiteral(", holdMs: ") +
                   QString::number(hold) + QStringLiteral(", swapDurationMs: ") + QString::number(swap) +
                   QStringLiteral(", loop: ") + flag(effect.loop) + QStringLiteral(", alignment: ") +
                   jsString(alignment(effect.alignment)) + QStringLiteral("};\n");
    // Each effect lists three states: before entering, shown and gone. Right-to-left words stay in
    // one span, since splitting would break joined letters. Reading offsetWidth makes the start
    // state take hold before the transition begins. With five letters and a swap of 500 ms, they
    // enter at 0, 50, 100, 150 and 200 ms; they leave last letter first, within 150 ms. A tick
    // during a swap is dropped, so words don't overlap. Without loop the last word stays, because
    // the next index then equals the current one.
    parts.script += QStringLiteral(R"JS(
const d = cfg.swapDurationMs;
const ease = 'opacity ' + d + 'ms ease';
const FX = {
  slideUp: [{o: '0', t: 'translateY(110%)'},
            {o: '1', t: 'translateY(0%)', tr: ease + ', transform ' + d + 'ms cubic-bezier(0.22,1,0.36,1)'},
            {o: '0', t: 'translateY(-110%)', tr: ease + ', transform ' + d + 'ms cubic-bezier(0.55,0,1,0.45)'}],
  slideDown: [{o: '0', t: 'translateY(-110%)'},
              {o: '1', t: 'translateY(0%)', tr: ease + ', transform ' + d + 'ms cubic-bezier(0.22,1,0.36,1)'},
              {o: '0', t: 'translateY(110%)', tr: ease + ', transform ' + d + 'ms cubic-bezier(0.55,0,1,0.45)'}],
  fade: [{o: '0', t: 'none'}, {o: '1', tr: ease}, {o: '0', tr: ease}],
  scale: [{o: '0', t: 'scale(0.4)'},
          {o: '1', t: 'scale(1)', tr: ease + ', transform ' + d + 'ms cubic-bezier(0.34,1.56,0.64,1)'},
          {o: '0', t: 'scale(0.4)', tr: ease + ', transform ' + d + 'ms ease'}],
  flip: [{o: '0', t: 'rotateX(-90deg)'},
         {o: '1', t: 'rotateX(0deg)', tr: ease + ', transform ' + d + 'ms cubic-bezier(0.22,1,0.36,1)'},
         {o: '0', t: 'rotateX(90deg)', tr: ease + ', transform ' + d + 'ms ease'}]
};
const fx = FX[cfg.effect] || FX.slideUp;
const root = document.getElementById('root');
const slot = document.getElementById('slot');
const blank = t => t.trim() === '';
const rtl = !blank(cfg.prefix) ? isRtl(cfg.prefix) : !blank(cfg.words.join('')) ? isRtl(cfg.words.join('')) : isRtl(cfg.suffix);
root.dir = rtl ? 'rtl' : 'ltr';
root.style.textAlign = {left: 'start', center: 'center', right: 'end'}[cfg.alignment] || 'center';
for (const id of ['prefix', 'suffix']) {
  const el = document.getElementById(id);
  if (!el) continue;
  el.textContent = cfg[id];
  if (rtl) el.dir = 'rtl';
}
function set(s, st) {
  if (st.tr) s.style.transition = st.tr;
  s.style.opacity = st.o;
  if (st.t) s.style.transform = st.t;
}
function fill(word) {
  slot.innerHTML = '';
  const r = isRtl(word);
  slot.dir = r ? 'rtl' : 'ltr';
  slot.style.unicodeBidi = 'plaintext';
  return (r ? [word] : graphemes(word, false)).map(g => {
    const s = document.createElement('span');
    s.className = 'rt-char';
    s.textContent = !r && g === ' ' ? '\u00A0' : g;
    slot.appendChild(s);
    return s;
  });
}
function run(spans, state, delayOf, done) {
  const n = spans.length;
  if (!n) { done(); return; }
  let left = n;
  spans.forEach((s, i) => setTimeout(() => { set(s, state); setTimeout(() => { if (--left === 0) done(); }, d); },
                                     delayOf(i, n)));
}
function enter(word, done) {
  const spans = fill(word);
  spans.forEach(s => { s.style.transition = 'none'; set(s, fx[0]); });
  void slot.offsetWidth;
  run(spans, fx[1], (i, n) => i / Math.max(n - 1, 1) * 0.4 * d, done);
}
function leave(done) {
  run(Array.from(slot.children), fx[2], (i, n) => (n - 1 - i) / Math.max(n - 1, 1) * 0.3 * d, done);
}
let current = 0, swapping = false;
function turnTo(k) {
  if (swapping) return;
  swapping = true;
  leave(() => { current = k; enter(cfg.words[k], () => { swapping = false; }); });
}
function tick() {
  let next = current + 1;
  if (next >= cfg.words.length) next = cfg.loop ? 0 : cfg.words.length - 1;
  if (next !== current) turnTo(next);
}
raf2(() => { enter(cfg.words[0], () => {}); setInterval(tick, cfg.holdMs + d); });
)JS");
    return animatedPageFrame(parts, view, fonts);
}

// Builds rows of repeated text that scroll sideways at a steady speed. The C++ side settles each
// row's direction, and the script creates the copies and moves the tracks.
QString scrollingVelocityPage(const ScrollingVelocity &effect, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    const double skew = std::clamp(effect.skewDeg, -15.0, 15.0);
    const int base = effect.direction == u"right" ? 1 : -1;
    QStringList rows;
    for (qsizetype i = 0; i < effect.rows.size(); ++i) {
        // True for the second, fourth and further even rows counted from one, which have odd
        // indexes.
        const bool even = i % 2 == 1;
        // With base -1 and alternating rows, four rows get -1, 1, -1, 1. Without alternation all
        // of them follow the base.
        const int direction = effect.alternateRows && even ? -base : base;
        rows << QStringLiteral("{text: ") + jsString(effect.rows.at(i)) + QStringLiteral(", separator: ") +
                    jsString(effect.separator) + QStringLiteral(", dir: ") + QString::number(direction) +
                    QLatin1Char('}');
    }
    AnimatedPageParts parts;
    // Stacks the wrapper in a column that stretches to the full width; the default frame would
    // centre it in a row.
    parts.column = true;
    // The skew sits on the body because the script overwrites the transform of the tracks in every
    // frame. The copies keep their blanks through white-space: pre, so blanks in the separator
    // count in the measured width.
    parts.effectCss =
        (skew != 0 ? QStringLiteral("body { transform: skewX(") + real(skew) + QStringLiteral("deg); }\n")
                   : QString()) +
        QStringLiteral("#wrapper { width: 100%; }\n"
                       ".sv-row { position: relative; overflow: hidden; width: 100%; margin-bottom: ") +
        real(std::clamp(effect.rowGapEm, 0.0, 0.6)) +
        QStringLiteral("em; }\n.sv-row:last-child { margin-bottom: 0; }\n"
                       ".sv-track {\n  display: flex;\n  flex-wrap: nowrap;\n  white-space: nowrap;\n  ") +
        view.typography.toCss() +
        // Tracks lay out from the left edge whatever their rows' direction, so the offsets hold for
        // every row; each copy carries its own direction.
        QStringLiteral("\n  direction: ltr;\n  unicode-bidi: normal;\n}\n"
                       ".sv-copy { display: inline-block; flex-shrink: 0; white-space: pre; }");
    parts.body = QStringLiteral("<div id=\"wrapper\"></div>");
    // Speed is in pixels per second. There is always at least one copy in a row, and its width is
    // what the script measures.
    parts.script = QStringLiteral("const SPEED = ") + real(std::clamp(effect.speed, 10.0, 240.0)) +
                   QStringLiteral(";\nconst COPIES = ") + QString::number(std::clamp(effect.numCopies, 1, 50)) +
                   QStringLiteral(";\nconst ROWS = [") + rows.join(QStringLiteral(", ")) + QStringLiteral("];\n");
    // All rows are shifted by time, with a frame counted as 0.05 s at most. A track's offset runs
    // between minus one copy width and zero: leftward rows start at zero, rightward rows one width
    // to the left, so there is text to bring in. At the end of the range the offset moves back by
    // one width, which looks the same because the copies are alike. A copy of 300 px at speed 60
    // comes round every five seconds. Rows without a width are left alone. A resize measures the
    // copies again.
    parts.script += QStringLiteral(R"JS(
const wrapper = document.getElementById('wrapper');
const rows = ROWS.map(r => {
  const row = document.createElement('div');
  row.className = 'sv-row';
  const track = document.createElement('div');
  track.className = 'sv-track';
  const rtl = isRtl(r.text);
  for (let i = 0; i < COPIES; i++) {
    const copy = document.createElement('span');
    copy.className = 'sv-copy';
    copy.textContent = r.text + r.separator;
    if (rtl) copy.dir = 'rtl';
    track.appendChild(copy);
  }
  row.appendChild(track);
  wrapper.appendChild(row);
  return {track, dir: r.dir, width: 0, x: 0};
});
function measure() { rows.forEach(r => { r.width = r.track.firstChild ? r.track.firstChild.offsetWidth : 0; }); }
window.addEventListener('resize', measure);
let last = null;
function frame(t) {
  const dt = last === null ? 0 : Math.min((t - last) / 1000, 0.05);
  if (last === null) { measure(); rows.forEach(r => { r.x = r.dir > 0 ? -r.width : 0; }); }
  last = t;
  rows.forEach(r => {
    if (!r.width) return;
    r.x += r.dir * SPEED * dt;
    if (r.dir < 0 && r.x <= -r.width) r.x += r.width;
    if (r.dir > 0 && r.x >= 0) r.x -= r.width;
    r.track.style.transform = 'translateX(' + r.x.toFixed(2) + 'px)';
  });
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
)JS");
    return animatedPageFrame(parts, view, fonts);
}
