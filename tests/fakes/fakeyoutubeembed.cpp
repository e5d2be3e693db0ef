/*
 * Serves a script from a loopback HTTP server that defines `YT.Player` with simulated playback,
 * and logs what its players report. The page fetches the script from /iframe_api; the script calls
 * the page's `onYouTubeIframeAPIReady`, and its players send their calls back as requests to
 * /call. Each request becomes one line in m_calls and one called() signal. The port is known only
 * after listen(), so origin() and apiUrl() are of use only from then on.
 */
#include "fakeyoutubeembed.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace {

// Position is computed, not ticked: start plus the wall time since t0 times rate, and a pause
// folds it into start. The end is a single timer: id "x_30" loaded at 10 with rate 10 gives state
// 0 after (30 - 10) / 10 * 1000 = 2000 ms. An id without the suffix has length 0, so it gets no
// timer and plays on.
const char *kScript = R"JS(
(function () {
  var rate = %RATE%;
  function report(values) {
    var query = Object.keys(values).map(function (k) { return k + '=' + encodeURIComponent(values[k]); }).join('&');
    fetch('/call?' + query).catch(function () {});
  }
  function lengthOf(id) { var m = /_(\d+)$/.exec(id); return m ? Number(m[1]) : 0; }
  window.YT = { Player: function (element, options) {
    var id = null, start = 0, t0 = 0, playing = false, ending = null;
    function now() { return playing ? start + (Date.now() - t0) / 1000 * rate : start; }
    function state(code) { options.events.onStateChange({data: code}); }
    this.loadVideoById = function (o) {
      id = o.videoId; start = o.startSeconds || 0; t0 = Date.now(); playing = true;
      report({call: 'load', id: id, start: start});
      state(1);
      if (ending) clearTimeout(ending);
      var length = lengthOf(id);
      if (length > start) ending = setTimeout(function () { start = length; playing = false; state(0); },
                                             (length - start) / rate * 1000);
    };
    this.pauseVideo = function () {
      start = now(); playing = false; if (ending) clearTimeout(ending);
      report({call: 'pause', at: Math.floor(start)}); state(2);
    };
    this.getCurrentTime = function () { return now(); };
    this.destroy = function () { if (ending) clearTimeout(ending); report({call: 'destroy'}); };
    setTimeout(function () {
      report({call: 'create', origin: options.playerVars.origin, mute: options.playerVars.mute});
      options.events.onReady({});
    }, 0);
  }};
  setTimeout(function () { window.onYouTubeIframeAPIReady(); }, 0);
})();
)JS";

} // namespace

FakeYoutubeEmbed::FakeYoutubeEmbed(double rate, QObject *parent) : QObject(parent), m_rate(rate)
{
    m_server.route(QStringLiteral("/iframe_api"), [this] {
        QByteArray script(kScript);
        script.replace("%RATE%", QByteArray::number(m_rate));
        return QHttpServerResponse("text/javascript", script);
    });
    m_server.route(QStringLiteral("/call"), [this](const QHttpServerRequest &request) {
        const QUrlQuery query(request.url());
        // The call name leads and the other values follow as pairs: call=load&id=x_30&start=0
        // becomes "load id=x_30 start=0".
        QString line = query.queryItemValue(QStringLiteral("call"));
        for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
            if (item.first != QLatin1String("call"))
                line += QLatin1Char(' ') + item.first + QLatin1Char('=') + item.second;
        }
        // Appended before the signal, so a slot that reads calls() already finds this line.
        m_calls.append(line);
        Q_EMIT called(line);
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
    });
    // The page's own address: nothing is served there, the player loads it as text.
    m_server.route(QStringLiteral("/"), [] { return QHttpServerResponse("text/html", QByteArray("<html></html>")); });
}

bool FakeYoutubeEmbed::listen()
{
    m_port = m_server.listen(QHostAddress::LocalHost);
    return m_port != 0;
}

QString FakeYoutubeEmbed::origin() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}
