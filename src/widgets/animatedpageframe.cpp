/*
 * Turns an animated text view and its space into one complete HTML page. buildHtml finds out which
 * effect the view holds and calls that effect's page function. The page function fills in style
 * rules, body and script, and animatedPageFrame puts them between the shared head, the content
 * policy and the shared script helpers. The settings reach the scripts as a cfg object written
 * ahead of the fixed script text. The functions keep no state between calls; a change of view or
 * space means building the text again.
 */
#include "widgets/animatedpageframe.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using namespace AnimatedPage;

namespace {

// The direction rule of the player, the user-perceived characters and the cut at blank runs, as
// every page's script has them.
const char *const kHelpers = R"JS(
function isRtl(t){let r=0,l=0;for(const ch of t){const c=ch.codePointAt(0);
if((c>=0x590&&c<=0x5FF)||(c>=0x600&&c<=0x6FF)||(c>=0x750&&c<=0x77F)||(c>=0xFE70&&c<=0xFEFF))r++;
else if((c>=0x41&&c<=0x5A)||(c>=0x61&&c<=0x7A)||(c>=0xC0&&c<=0x24F))l++;}return r>l;}
function graphemes(t,rtl){try{if(window.Intl&&Intl.Segmenter){
return Array.from(new Intl.Segmenter(rtl?'ar':'en',{granularity:'grapheme'}).segment(t),s=>s.segment);}}catch(e){}
return Array.from(t);}
function blankRuns(t){return t.split(/( +)/).filter(p=>p.length>0);}
function isBlank(p){return /^ +$/.test(p);}
function raf2(f){requestAnimationFrame(()=>requestAnimationFrame(f));}
)JS";

// Font files and style sheets come only from the configured hosts; the page's own code is inline.
QString securityPolicy(bool fontLinks, const WebFontHosts &fonts)
{
    // The frame writes its style block and script straight into the page, so both need
    // 'unsafe-inline' to work at all.
    QString styles = QStringLiteral("'unsafe-inline'");
    // The value 'none' only counts when it stands alone in a policy list. The font host therefore
    // replaces it below, while the style sheet host is added to the list.
    QString fontSources = QStringLiteral("'none'");
    if (fontLinks && !fonts.styleSheetOrigin.isEmpty())
        styles += QLatin1Char(' ') + fonts.styleSheetOrigin;
    if (fontLinks && !fonts.fontFileOrigin.isEmpty())
        fontSources = fonts.fontFileOrigin;
    // Whatever has no rule of its own falls under default-src 'none', so a page script can't fetch
    // data or open frames. A new kind of resource needs its own entry here, or the engine blocks
    // it.
    return QStringLiteral("default-src 'none'; script-src 'unsafe-inline'; style-src ") + styles +
           QStringLiteral("; font-src ") + fontSources + QStringLiteral("; img-src http: https:");
}

// Builds the head links for the web font. The addresses are made by appending a path to the
// configured origin, so the origin has to come without a closing slash.
QString fontLinks(const WebFontHosts &fonts)
{
    // The style sheet is what names the font files, so without its host the file host alone is of
    // no use and no link is written.
    if (fonts.styleSheetOrigin.isEmpty())
        return {};
    QString links =
        QStringLiteral("<link rel=\"preconnect\" href=\"") + fonts.styleSheetOrigin + QStringLiteral("\">\n");
    // Fonts are fetched in anonymous cross-origin mode. Without the crossorigin attribute the
    // early connection would be of another kind and wouldn't be used for the files.
    if (!fonts.fontFileOrigin.isEmpty())
        links += QStringLiteral("<link rel=\"preconnect\" href=\"") + fonts.fontFileOrigin +
                 QStringLiteral("\" crossorigin>\n");
    // The ampersand is written as an entity because the address stands in an attribute. With
    // display=swap the text shows in a fallback font until the web font has arrived.
    links += QStringLiteral("<link rel=\"stylesheet\" href=\"") + fonts.styleSheetOrigin +
             QStringLiteral("/css2?family=Noto+Naskh+Arabic:wght@400;600;700;900&amp;display=swap\">\n");
    return links;
}

} // namespace

// Gives the class attribute of an effect's main element. The effect's own class comes first and is
// taken as it is; only the extra class of the view is filtered.
QString animatedClass(const QString &effectClass, const AnimatedTextView &view)
{
    // The extra class is ours (always empty from the factories); it is still kept to a class word.
    QString extra = view.className;
    // Quotes and angle brackets are dropped, so the value can't end the attribute it is written
    // into: a"b <x becomes ab x.
    extra.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_ -]")));
    return extra.isEmpty() ? effectClass : effectClass + QLatin1Char(' ') + extra;
}

// Puts the parts together in a fixed order. The parts go in unchanged, so quoting for CSS, markup
// or script has to be done by the page functions.
QString animatedPageFrame(const AnimatedPageParts &parts, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n");
    // A policy in a meta element applies only to what follows it, so it comes before the links,
    // the styles and the script.
    page += QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"") +
            securityPolicy(parts.fontLinks, fonts) + QStringLiteral("\">\n");
    if (parts.fontLinks)
        page += fontLinks(fonts);
    // The reset takes away the browser's default margins, and the hidden overflow keeps moving
    // text from bringing up scroll bars.
    page += QStringLiteral("<style>\n"
                           "*, *::before, *::after { margin: 0; padding: 0; box-sizing: border-box; }\n"
                           "html, body { width: 100%; height: 100%; overflow: hidden; background: transparent; }\n"
                           "body {\n  display: flex;\n");
    // In a row, the effect's element is centred both ways. In a column it is centred vertically
    // and stretched to the full width, as the scrolling rows need.
    page += parts.column ? QStringLiteral("  flex-direction: column;\n  justify-content: center;\n"
                                          "  align-items: stretch;\n")
                         : QStringLiteral("  align-items: center;\n  justify-content: center;\n");
    page += QStringLiteral("  font-family: ") + view.typography.fontFamilyCss() + QStringLiteral(";\n  ") +
            view.canvas.backgroundCss() + QStringLiteral("\n}\n");
    // The effect's rules come after the shared ones, so with equal weight they win. The scrolling
    // rows use this to add a transform to the body.
    page += parts.effectCss;
    // The script stands after the body's elements because it looks them up as soon as it runs. The
    // helpers come first in the same script element, since the effects call them while starting
    // up.
    page += QStringLiteral("\n</style>\n</head>\n<body>\n") + parts.body + QStringLiteral("\n<script>\n") +
            QLatin1String(kHelpers) + parts.script + QStringLiteral("\n</script>\n</body>\n</html>\n");
    return page;
}

// Picks the page function for the effect the view holds. An empty result means there is nothing to
// show yet, and AnimatedCanvas then keeps its current page.
QString AnimatedTextView::buildHtml(QSizeF space, const WebFontHosts &fonts) const
{
    // Sized effects write pixel values into the page, which a space without width or height can't
    // give: 300 by 0 returns an empty text. The other effects are built with no space at all.
    if (dependsOnSize() && (space.width() <= 0 || space.height() <= 0))
        return {};
    // get_if returns null when the variant holds another type, so exactly one branch matches.
    if (const auto *circular = std::get_if<CircularText>(&effect))
        return circularTextPage(*circular, *this, CircularText::discPx(space, circular->discSizePercent), fonts);
    if (const auto *curved = std::get_if<CurvedLoop>(&effect))
        return curvedLoopPage(*curved, *this, CurvedLoop::bandPx(space), fonts);
    if (const auto *rotating = std::get_if<RotatingText>(&effect))
        return rotatingTextPage(*rotating, *this, fonts);
    if (const auto *rows = std::get_if<ScrollingVelocity>(&effect))
        return scrollingVelocityPage(*rows, *this, fonts);
    if (const auto *blur = std::get_if<BlurText>(&effect))
        return blurTextPage(*blur, *this, fonts);
    if (const auto *split = std::get_if<SplitText>(&effect))
        return splitTextPage(*split, *this, fonts);
    if (const auto *typing = std::get_if<TextType>(&effect))
        return textTypePage(*typing, *this, fonts);
    // The last type is taken without a test. std::get throws for any other type, so a new effect
    // needs its own branch above this line.
    return trueFocusPage(std::get<TrueFocus>(effect), *this, fonts);
}

// Gives the hidden start state of a piece as CSS, so the text doesn't flash up before the script
// runs. The values repeat the first state of each entry in the FX table of splitTextPage; change
// both together. Names not listed here get the state of fadeUp, and the script falls back to the
// same effect.
QString SplitText::effectFromCss(const QString &effect)
{
    if (effect == u"fadeDown")
        return QStringLiteral("opacity:0; transform:translateY(-50px);");
    if (effect == u"fadeIn")
        return QStringLiteral("opacity:0;");
    if (effect == u"scale")
        return QStringLiteral("opacity:0; transform:scale(0.3);");
    if (effect == u"blur")
        return QStringLiteral("opacity:0; filter:blur(14px);");
    // The name tells the direction of movement: slideLeft starts 60 px to the right and moves left
    // into place.
    if (effect == u"slideLeft")
        return QStringLiteral("opacity:0; transform:translateX(60px);");
    if (effect == u"slideRight")
        return QStringLiteral("opacity:0; transform:translateX(-60px);");
    return QStringLiteral("opacity:0; transform:translateY(50px);");
}

// Builds text whose words or letters come into focus one after another. Each piece goes through
// two equal steps, from hidden to half clear and then to fully clear. The numbers are held in
// range before use because they end up in both the CSS and the script's timers.
QString blurTextPage(const BlurText &effect, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    const double blur = std::clamp(effect.blurAmount, 0.0, 50.0);
    const double slide = std::clamp(effect.slideDistanceRem, 0.0, 5.0);
    const int stagger = std::clamp(effect.staggerMs, 100, 3000);
    const int duration = std::clamp(effect.durationMs, 100, 3000);
    const int loopPause = std::clamp(effect.loopPauseMs, 100, 5000);
    // Negative offsets start above the line, and only "bottom" starts below it. For "inPlace" the
    // sign is not used.
    const QString sign = effect.direction == u"bottom" ? QString() : QStringLiteral("-");
    const bool inPlace = effect.direction == u"inPlace";
    const QString slideFrom = inPlace ? QStringLiteral("0em") : sign + real(slide) + QStringLiteral("em");
    // The half-way point has already covered three quarters of the slide. A distance of 2 from the
    // top starts at -2em, passes -0.5em and ends at zero.
    const QString slideMid = inPlace ? QStringLiteral("0em") : sign + fixed(slide / 4, 3) + QStringLiteral("em");

    AnimatedPageParts parts;
    // No web font is loaded for this effect, so the policy keeps font sources at 'none'.
    parts.fontLinks = false;
    // Pieces start transparent, blurred and shifted in the CSS already, the same state that hide()
    // sets in the script. Blanks keep their width through white-space: pre.
    parts.effectCss =
        QStringLiteral(".blur-parent {\n  display: flex;\n  flex-direction: row;\n  flex-wrap: wrap;\n"
                       "  align-items: center;\n  justify-content: center;\n  width: 90%;\n  gap: 0;\n  ") +
        view.typography.toCss() +
        QStringLiteral("\n}\n.blur-piece { display: inline-block; white-space: pre; opacity: 0; "
                       "filter: blur(") +
        real(blur) + QStringLiteral("px); transform: translateY(") + slideFrom + QStringLiteral("); }");
    parts.body = QStringLiteral("<div id=\"container\" class=\"") + animatedClass(QStringLiteral("blur-parent"), view) +
                 QStringLiteral("\"></div>");
    // Half the blur belongs to the half-way state, in which the script also sets the opacity to
    // 0.5.
    parts.script = QStringLiteral("const cfg = {text: ") + jsString(effect.text) + QStringLiteral(", animateBy: ") +
                   jsString(effect.animateBy) + QStringLiteral(", blurFrom: ") + real(blur) +
                   QStringLiteral(", blurMid: ") + real(blur / 2) + QStringLiteral(", slideFrom: ") +
                   jsString(slideFrom) + QStringLiteral(", slideMid: ") + jsString(slideMid) +
                   QStringLiteral(", staggerMs: ") + QString::number(stagger) + QStringLiteral(", pieceDurationMs: ") +
                   QString::number(duration) + QStringLiteral(", loop: ") + flag(effect.loop) +
                   QStringLiteral(", loopPauseMs: ") + QString::number(loopPause) + QStringLiteral(", alignment: ") +
                   jsString(alignment(effect.alignment)) + QStringLiteral("};\n");
    // Blank pieces are laid out but not animated, so they take no place in the stagger. Flex start
    // and end follow the text direction, so left and right are swapped for right-to-left text.
    // Reading offsetWidth fixes the hidden state before the transition is set. The last piece
    // starts last and so reports the end of the cycle: three pieces with a stagger of 200 and a
    // duration of 600 start at 0, 200 and 400 ms and finish at 1000 ms. With loop on, the next
    // cycle follows after the pause.
    parts.script += QStringLiteral(R"JS(
const c = document.getElementById('container');
const rtl = isRtl(cfg.text);
if (rtl) { document.documentElement.dir = 'rtl'; document.body.style.direction = 'rtl'; c.style.direction = 'rtl'; }
let a = cfg.alignment;
if (rtl && a === 'left') a = 'right'; else if (rtl && a === 'right') a = 'left';
c.style.justifyContent = {left: 'flex-start', center: 'center', right: 'flex-end'}[a] || 'center';
const words = cfg.animateBy === 'words';
const pieces = [];
(words ? blankRuns(cfg.text) : graphemes(cfg.text, rtl)).forEach(p => {
  const s = document.createElement('span');
  const blank = words ? isBlank(p) : p === ' ';
  s.className = 'blur-piece' + (words && blank ? ' space-piece' : '');
  s.textContent = !words && p === ' ' ? '\u00A0' : p;
  if (rtl) s.dir = 'rtl';
  c.appendChild(s);
  if (!(words ? blank : p.trim() === '')) pieces.push(s);
});
function hide(s) {
  s.style.transition = 'none'; s.style.opacity = '0';
  s.style.filter = 'blur(' + cfg.blurFrom + 'px)'; s.style.transform = 'translateY(' + cfg.slideFrom + ')';
}
function animate(s, delay, done) {
  hide(s); void s.offsetWidth;
  const h = cfg.pieceDurationMs / 2;
  const t = 'opacity ' + h + 'ms ease, filter ' + h + 'ms ease, transform ' + h + 'ms cubic-bezier(0.22,1,0.36,1)';
  setTimeout(() => {
    s.style.transition = t; s.style.opacity = '0.5';
    s.style.filter = 'blur(' + cfg.blurMid + 'px)'; s.style.transform = 'translateY(' + cfg.slideMid + ')';
    setTimeout(() => {
      s.style.transition = t; s.style.opacity = '1'; s.style.filter = 'blur(0px)'; s.style.transform = 'translateY(0em)';
      if (done) setTimeout(done, h);
    }, h);
  }, delay);
}
function cycle() {
  pieces.forEach(hide);
  if (!pieces.length) { done(); return; }
  pieces.forEach((s, i) => animate(s, i * cfg.staggerMs, i === pieces.length - 1 ? done : null));
}
function done() { if (cfg.loop) setTimeout(cycle, cfg.loopPauseMs); }
pieces.forEach(hide);
setTimeout(cycle, 120);
)JS");
    return animatedPageFrame(parts, view, fonts);
}

// Builds text that enters in pieces with one transition each. Words, blanks and letters become
// spans in the container, and only the spans that aren't blank are animated.
QString splitTextPage(const SplitText &effect, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    AnimatedPageParts parts;
    // The letters of a word are grouped in a split-word box that doesn't wrap, so a line breaks
    // between words and not inside one. Blanks get a minimum width to keep the words apart.
    parts.effectCss = QStringLiteral(".split-parent {\n  display: flex;\n  flex-wrap: wrap;\n  align-items: center;\n"
                                     "  gap: 0;\n  width: 90%;\n  ") +
                      view.typography.toCss() + QStringLiteral("\n}\n.split-piece { display: inline-block; ") +
                      SplitText::effectFromCss(effect.effect) +
                      QStringLiteral(" }\n.split-piece.space-piece { white-space: pre; min-width: 0.25em; }\n"
                                     ".split-word { display: inline-flex; flex-wrap: nowrap; }");
    parts.body = QStringLiteral("<div id=\"container\" class=\"") +
                 animatedClass(QStringLiteral("split-parent"), view) + QStringLiteral("\"></div>");
    // The effect name selects the movement in the script and the start state in the CSS above, so
    // both must come from the same field.
    parts.script = QStringLiteral("const cfg = {text: ") + jsString(effect.text) + QStringLiteral(", splitBy: ") +
                   jsString(effect.splitBy) + QStringLiteral(", effect: ") + jsString(effect.effect) +
                   QStringLiteral(", staggerMs: ") + QString::number(effect.staggerMs) +
                   QStringLiteral(", pieceDurationMs: ") + QString::number(effect.pieceDurationMs) +
                   QStringLiteral(", loop: ") + flag(effect.loop) + QStringLiteral(", loopPauseMs: ") +
                   QString::number(effect.loopPauseMs) + QStringLiteral(", alignment: ") +
                   jsString(alignment(effect.alignment)) + QStringLiteral("};\n");
    // "words" and "lines" both cut at blanks. Right-to-left text is cut there too, whatever the
    // setting, because its letters join. Otherwise "Hi you" becomes two word boxes with five
    // pieces. At a stagger of 50 they start at 0 to 200 ms. raf2 waits two frames after the start
    // state is set, so that state is drawn before the transition begins; in one step the browser
    // would go straight to the end. apply() resets the filter and transform that a state doesn't
    // name. Only the last piece calls done().
    parts.script += QStringLiteral(R"JS(
const FX = {
  fadeUp: [{o: 0, y: 50}, {o: 1, y: 0}], fadeDown: [{o: 0, y: -50}, {o: 1, y: 0}],
  fadeIn: [{o: 0}, {o: 1}], scale: [{o: 0, sc: 0.3}, {o: 1, sc: 1}],
  blur: [{o: 0, f: 'blur(14px)'}, {o: 1, f: 'blur(0px)'}],
  slideLeft: [{o: 0, x: 60}, {o: 1, x: 0}], slideRight: [{o: 0, x: -60}, {o: 1, x: 0}]
};
const fx = FX[cfg.effect] || FX.fadeUp;
const d = cfg.pieceDurationMs;
const c = document.getElementById('container');
const rtl = isRtl(cfg.text);
if (rtl) document.documentElement.dir = 'rtl';
c.style.justifyContent = {left: 'flex-start', center: 'center', right: 'flex-end'}[cfg.alignment] || 'center';
function span(cls, text) { const s = document.createElement('span'); s.className = cls; s.textContent = text; return s; }
const pieces = [];
const runs = blankRuns(cfg.text);
if (cfg.splitBy === 'words' || cfg.splitBy === 'lines' || rtl) {
  runs.forEach(p => {
    const blank = isBlank(p);
    const s = span(blank ? 'split-piece space-piece' : 'split-piece', p);
    c.appendChild(s);
    if (!blank) pieces.push(s);
  });
} else {
  runs.forEach(p => {
    if (isBlank(p)) { c.appendChild(span('split-piece space-piece', p)); return; }
    const w = span('split-word', '');
    graphemes(p, false).forEach(g => { const s = span('split-piece', g); w.appendChild(s); pieces.push(s); });
    c.appendChild(w);
  });
}
function apply(s, st, transition) {
  s.style.transition = transition;
  s.style.opacity = st.o === undefined ? '1' : String(st.o);
  s.style.filter = st.f || 'none';
  const t = [];
  if (st.y !== undefined) t.push('translateY(' + st.y + 'px)');
  if (st.x !== undefined) t.push('translateX(' + st.x + 'px)');
  if (st.sc !== undefined) t.push('scale(' + st.sc + ')');
  s.style.transform = t.length ? t.join(' ') : 'none';
}
function animate(s, delay, done) {
  apply(s, fx[0], 'none');
  setTimeout(() => raf2(() => {
    apply(s, fx[1], 'opacity ' + d + 'ms cubic-bezier(0.22,1,0.36,1), transform ' + d +
          'ms cubic-bezier(0.22,1,0.36,1), filter ' + d + 'ms ease');
    if (done) setTimeout(done, d);
  }), delay);
}
function cycle() {
  pieces.forEach(s => apply(s, fx[0], 'none'));
  if (!pieces.length) { done(); return; }
  pieces.forEach((s, i) => animate(s, i * cfg.staggerMs, i === pieces.length - 1 ? done : null));
}
function done() { if (cfg.loop) setTimeout(cycle, Math.max(cfg.loopPauseMs, 0)); }
pieces.forEach(s => apply(s, fx[0], 'none'));
setTimeout(cycle, 120);
)JS");
    return animatedPageFrame(parts, view, fonts);
}

// Builds text that is typed and deleted character by character. One span holds the typed part, and
// a single chain of timers drives it, so no two steps overlap.
QString textTypePage(const TextType &effect, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    QString cursor = effect.cursorChar;
    // The cursor is written into the markup, unlike the phrases, which the script sets as
    // textContent. The ampersand has to be replaced first, or the ampersands of the other two
    // entities would be escaped again.
    cursor.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    AnimatedPageParts parts;
    parts.effectCss = QStringLiteral(".text-type {\n  display: block;\n  width: 90%;\n  white-space: pre-wrap;\n"
                                     "  text-align: ") +
                      alignment(effect.alignment) + QStringLiteral(";\n  ") + view.typography.toCss() +
                      QStringLiteral("\n}\n.text-type__cursor { display: inline-block; margin-inline-start: 0.15em; "
                                     "color: ") +
                      cssValue(TextEffects::cssColor(effect.cursorColor)) + QStringLiteral("; animation: blink ") +
                      fixed(effect.blinkMs / 2.0 / 1000.0, 3) +
                      QStringLiteral("s ease-in-out infinite alternate; }\n"
                                     "@keyframes blink { 0%, 100% { opacity: 1; } 50% { opacity: 0; } }");
    // The cursor follows the typed span directly, so it moves along as that span grows and
    // shrinks.
    parts.body =
        QStringLiteral("<div class=\"") + animatedClass(QStringLiteral("text-type"), view) +
        QStringLiteral("\"><span id=\"typed\"></span>") +
        (effect.showCursor ? QStringLiteral("<span class=\"text-type__cursor\">") + cursor + QStringLiteral("</span>")
                           : QString()) +
        QStringLiteral("</div>");
    // Typing and deleting wait at least 10 ms per step, while hold and pause may be zero. The
    // lower limit keeps the timer chain from running flat out.
    parts.script = QStringLiteral("const cfg = {phrases: ") + jsStringList(effect.phrases) +
                   QStringLiteral(", typeSpeedMs: ") + QString::number(std::clamp(effect.typeSpeedMs, 10, 500)) +
                   QStringLiteral(", deleteSpeedMs: ") + QString::number(std::clamp(effect.deleteSpeedMs, 10, 500)) +
                   QStringLiteral(", holdDurationMs: ") + QString::number(std::clamp(effect.holdMs, 0, 10000)) +
                   QStringLiteral(", pauseDurationMs: ") + QString::number(std::clamp(effect.pauseMs, 0, 10000)) +
                   QStringLiteral(", loop: ") + flag(effect.loop) + QStringLiteral("};\n");
    // step() writes the first count characters and then sets its own next call. For "Hi" it shows
    // H, Hi, holds, shows H, then nothing, pauses and takes the next phrase. Without loop it
    // returns on the complete last phrase, which stays on screen. The text is cut into
    // user-perceived characters, so an emoji made of several code points appears and goes as one.
    // take() sets the page direction for each phrase, as the phrases may differ. An empty phrase
    // passes through hold and pause without stopping the chain.
    parts.script += QStringLiteral(R"JS(
const typed = document.getElementById('typed');
const P = cfg.phrases;
let pi = 0, g = [], count = 0, deleting = false;
function take(i) {
  const r = isRtl(P[i]);
  g = graphemes(P[i], r);
  if (r) document.documentElement.dir = 'rtl'; else document.documentElement.removeAttribute('dir');
}
function step() {
  if (!deleting) {
    typed.textContent = g.slice(0, count + 1).join('');
    count++;
    if (count >= g.length) {
      if (!cfg.loop && pi === P.length - 1) return;
      deleting = true;
      setTimeout(step, cfg.holdDurationMs);
    } else {
      setTimeout(step, cfg.typeSpeedMs);
    }
  } else {
    count = Math.max(count - 1, 0);
    typed.textContent = g.slice(0, count).join('');
    if (count === 0) {
      deleting = false;
      pi = (pi + 1) % P.length;
      take(pi);
      setTimeout(step, cfg.pauseDurationMs);
    } else {
      setTimeout(step, cfg.deleteSpeedMs);
    }
  }
}
if (P.length) { take(0); step(); }
)JS");
    return animatedPageFrame(parts, view, fonts);
}

// Builds a sentence in which one word at a time is sharp and framed while the others are blurred.
// The script only changes a class and the frame's position and size; the CSS transitions do the
// movement.
QString trueFocusPage(const TrueFocus &effect, const AnimatedTextView &view, const WebFontHosts &fonts)
{
    // One duration in seconds serves the word's blur and opacity and the frame's movement, so they
    // end together: 500 ms gives 0.5.
    const QString t = fixed(effect.animationMs / 1000.0, 3);
    const QString border = cssValue(TextEffects::cssColor(effect.borderColor));
    const QString glow = effect.glow ? QStringLiteral("drop-shadow(0px 0px 6px ") +
                                           cssValue(TextEffects::cssColor(effect.glowColor)) + QLatin1Char(')')
                                     : QStringLiteral("none");
    // Begins with the unit because it is appended directly to the number in t.
    const QString frameEase = QStringLiteral("s cubic-bezier(0.25,1,0.5,1)");
    AnimatedPageParts parts;
    // The container is positioned, so the frame's top and left count from its corner, which the
    // script's offsets rely on. The opacity comes as a percentage from 5 to 100, so a word out of
    // focus doesn't vanish completely: 30 becomes 0.3.
    parts.effectCss =
        QStringLiteral(".focus-container {\n  position: relative;\n  display: flex;\n  flex-wrap: wrap;\n"
                       "  gap: 0.5em;\n  justify-content: ") +
        alignment(effect.alignment) +
        QStringLiteral(";\n  align-items: center;\n  width: 90%;\n  user-select: none;\n  ") + view.typography.toCss() +
        QStringLiteral("\n}\n.focus-word { filter: blur(") + real(std::clamp(effect.blurAmount, 0.0, 20.0)) +
        QStringLiteral("px); opacity: ") + fixed(std::clamp(effect.unfocusedOpacity, 5, 100) / 100.0, 2) +
        QStringLiteral("; transition: filter ") + t + QStringLiteral("s ease, opacity ") + t +
        QStringLiteral("s ease; }\n.focus-word.active { filter: blur(0px); opacity: 1; }\n"
                       ".focus-frame { position: absolute; top: 0; left: 0; pointer-events: none; opacity: 0; "
                       "transition: transform ") +
        t + frameEase + QStringLiteral(", width ") + t + frameEase + QStringLiteral(", height ") + t + frameEase +
        QStringLiteral(", opacity ") + t +
        QStringLiteral("s ease; }\n.focus-frame.visible { opacity: 1; }\n"
                       ".corner { position: absolute; width: 0.75rem; height: 0.75rem; border: 2.5px solid ") +
        border + QStringLiteral("; filter: ") + glow +
        QStringLiteral("; border-radius: 2px; }\n"
                       ".top-left { top: -8px; left: -8px; border-right: none; border-bottom: none; }\n"
                       ".top-right { top: -8px; right: -8px; border-left: none; border-bottom: none; }\n"
                       ".bottom-left { bottom: -8px; left: -8px; border-right: none; border-top: none; }\n"
                       ".bottom-right { bottom: -8px; right: -8px; border-left: none; border-top: none; }");
    // The frame is absolutely positioned and takes no place in the flex row. It already stands in
    // the container, and the script inserts the words before it.
    parts.body = QStringLiteral("<div id=\"container\" class=\"") +
                 animatedClass(QStringLiteral("focus-container"), view) +
                 QStringLiteral("\"><div id=\"frame\" class=\"focus-frame\"><span class=\"corner top-left\"></span>"
                                "<span class=\"corner top-right\"></span><span class=\"corner bottom-left\"></span>"
                                "<span class=\"corner bottom-right\"></span></div></div>");
    // The interval covers the movement and the rest: 500 ms of animation and a pause of 1000 move
    // the focus every 1500 ms.
    parts.script = QStringLiteral("const cfg = {sentence: ") + jsString(effect.text) +
                   QStringLiteral(", intervalMs: ") + QString::number(effect.animationMs + effect.pauseMs) +
                   QStringLiteral("};\n");
    // The sentence is cut at blanks and empty parts are dropped, so double blanks make no empty
    // words. focus() measures the word and the container in window coordinates and moves the frame
    // by the difference: a word at 140 in a container at 100 gives 40 px. It measures anew at each
    // step, so a changed line wrap is picked up at the next one. The first focus waits two frames
    // so that the words are laid out. After the last word the index returns to zero; without words
    // nothing starts and the frame stays transparent.
    parts.script += QStringLiteral(R"JS(
const c = document.getElementById('container');
const frame = document.getElementById('frame');
if (isRtl(cfg.sentence)) document.documentElement.dir = 'rtl';
const words = cfg.sentence.split(' ').filter(w => w.length > 0).map(w => {
  const s = document.createElement('span');
  s.className = 'focus-word';
  s.textContent = w;
  c.insertBefore(s, frame);
  return s;
});
function focus(i) {
  words.forEach((s, j) => s.classList.toggle('active', i === j));
  const w = words[i].getBoundingClientRect(), r = c.getBoundingClientRect();
  frame.style.transform = 'translate(' + (w.left - r.left) + 'px,' + (w.top - r.top) + 'px)';
  frame.style.width = w.width + 'px';
  frame.style.height = w.height + 'px';
  frame.classList.add('visible');
}
if (words.length) {
  let i = 0;
  raf2(() => { focus(0); setInterval(() => { i = (i + 1) % words.length; focus(i); }, cfg.intervalMs); });
}
)JS");
    return animatedPageFrame(parts, view, fonts);
}
