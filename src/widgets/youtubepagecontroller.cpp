/*
 * Drives an embedded player through a page it writes itself. Scripts leave by runScript() under a
 * running id, and those sent before the page has reported itself wait in a list. Console lines
 * come back through pageMessage() and turn into player states, while script results come back
 * through scriptFinished(), which keeps them for time requests only, until the waiting coroutine
 * takes them. After close() no further request goes out and page lines are ignored.
 */
#include "widgets/youtubepagecontroller.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "base/jsontext.h"
#include "base/signalwait.h"
#include "core/appconfig.h"

using Json = nlohmann::ordered_json;

namespace {

// The output is pure ASCII, and bytes that are not valid UTF-8 are replaced rather than making
// dump() throw.
QString json(const Json &value)
{
    // Also safe inside a script element: no "</" can close it early.
    QString text = QString::fromStdString(value.dump(-1, ' ', true, Json::error_handler_t::replace));
    // JSON and JavaScript both read "\/" as a plain slash, so the value itself stays the same.
    text.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    return text;
}

} // namespace

YoutubePageController::YoutubePageController(const YoutubePlayerParams &params, QUrl apiUrl, QObject *parent)
    : YoutubeController(parent), m_html(pageHtml(params, apiUrl)),
      m_baseUrl(QUrl(params.origin).resolved(QUrl(QStringLiteral("/"))))
{
}

QString YoutubePageController::pageHtml(const YoutubePlayerParams &params, const QUrl &apiUrl)
{
    // The page keeps a request that comes before the player is ready and makes it once it is.
    static const QString kPage = QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>html,body{margin:0;width:100%;height:100%;background:#000;overflow:hidden}#player{width:100%;height:100%}</style>
</head><body><div id="player"></div>
<script>
(function () {
  var vars = %1;
  var host = %2;
  var api = %3;
  var prefix = %4;
  var player = null, ready = false, pending = null;
  function say(message) { console.log(prefix + JSON.stringify(message)); }
  window.vitranaPlayer = {
    load: function (id, start) {
      if (!ready) { pending = [id, start]; return; }
      player.loadVideoById({videoId: id, startSeconds: start});
    },
    pause: function () { if (ready) player.pauseVideo(); },
    time: function () { var t = ready ? Number(player.getCurrentTime()) : 0; return isFinite(t) ? t : 0; },
    close: function () { if (player) player.destroy(); player = null; ready = false; }
  };
  window.onYouTubeIframeAPIReady = function () {
    player = new YT.Player('player', {
      width: '100%', height: '100%', host: host, playerVars: vars,
      events: {
        onReady: function () {
          ready = true;
          say({event: 'ready'});
          if (pending) { var p = pending; pending = null; window.vitranaPlayer.load(p[0], p[1]); }
        },
        onStateChange: function (e) { say({event: 'state', state: Number(e.data)}); }
      }
    });
  };
  say({event: 'page'});
  var script = document.createElement('script');
  script.src = api;
  document.head.appendChild(script);
})();
</script></body></html>
)");
    // One arg() call with all four values fills the places in a single pass, so a "%2" inside a
    // value is not taken for a place; chained calls would replace it.
    return kPage.arg(json(youtubePlayerVars(params)), json(params.origin.toStdString()),
                     json(apiUrl.toString(QUrl::FullyEncoded).toStdString()), json(kMessagePrefix));
}

// The returned id matches a later answer only if the page is up. A waiting script gets a new id
// when it is finally sent, and after close() the id belongs to no script at all.
int YoutubePageController::send(const QString &script)
{
    const int id = m_nextRequest++;
    if (m_closed)
        return id;
    if (!m_pageUp) {
        m_waiting.append(script);
        return id;
    }
    Q_EMIT runScript(id, script);
    return id;
}

void YoutubePageController::loadVideoById(const QString &videoId, int startSeconds)
{
    // Checked before anything is queued, so a refused id leaves no trace here; the caller has to
    // expect the exception.
    if (!isYoutubeVideoId(videoId))
        throw std::invalid_argument("not a video id");
    send(QStringLiteral("window.vitranaPlayer.load(") + json(videoId.toStdString()) + QLatin1Char(',') +
         QString::number(startSeconds) + QStringLiteral(")"));
}

void YoutubePageController::pause()
{
    send(QStringLiteral("window.vitranaPlayer.pause()"));
}

QCoro::Task<double> YoutubePageController::currentTime()
{
    // A queued request would later run under another id, and the loop below would wait for an
    // answer that never carries this one.
    if (!m_pageUp || m_closed)
        co_return 0.0;
    const QPointer<YoutubePageController> self(this);
    const int id = send(QStringLiteral("window.vitranaPlayer.time()"));
    m_timeRequests.insert(id);
    // Every answer wakes every waiter, so each looks for its own id and waits again if it is not
    // there. The guarded pointer is tested first because the controller may be deleted during the
    // wait.
    while (self && !m_closed && !m_answers.contains(id)) {
        if (!co_await waitForSignal(this, &YoutubePageController::scriptAnswered))
            co_return 0.0;
    }
    if (!self || m_closed)
        co_return 0.0;
    bool ok = false;
    const double value = m_answers.take(id).toDouble(&ok);
    co_return ok ? value : 0.0;
}

QCoro::Task<> YoutubePageController::close()
{
    if (m_pageUp)
        Q_EMIT runScript(m_nextRequest++, QStringLiteral("window.vitranaPlayer.close()"));
    // Set before the signal below: a woken waiter leaves its loop because of this flag. The 0 sent
    // there matches no request, as ids start at 1.
    m_closed = true;
    m_waiting.clear();
    // Whoever still waits for an answer gets none.
    Q_EMIT scriptAnswered(0);
    co_return;
}

void YoutubePageController::pageMessage(const QString &message)
{
    if (m_closed || !message.startsWith(QLatin1String(kMessagePrefix)))
        return;
    // For example, the prefix followed by {"event":"state","state":1} ends as the value Playing.
    const std::optional<Json> value = parseJsonObject(message.mid(int(qstrlen(kMessagePrefix))).toUtf8());
    if (!value)
        return;
    const QString event = readString(*value, "event");
    if (event == QLatin1String("page")) {
        // A page loaded again (its renderer came back) has no player yet: the same requests follow.
        m_pageUp = true;
        // The list is emptied as it is taken, so a second "page" line does not send the same
        // scripts again.
        const QStringList waiting = std::exchange(m_waiting, {});
        for (const QString &script : waiting)
            Q_EMIT runScript(m_nextRequest++, script);
    } else if (event == QLatin1String("ready")) {
        // The player's readiness is passed on as a value too, so a listener hears from it before
        // any state change.
        Q_EMIT playerValue(YoutubePlayerState::Unstarted);
    } else if (event == QLatin1String("state")) {
        const auto it = value->find("state");
        // A state that is not a number becomes NaN in the page and null in its JSON, and is
        // dropped here.
        if (it != value->end() && it->is_number_integer())
            Q_EMIT playerValue(youtubePlayerStateFromCode(it->get<int>()));
    }
}

void YoutubePageController::scriptFinished(int requestId, const QVariant &result)
{
    // Results of load, pause and close scripts were never noted as time requests, so they end here
    // and do not pile up in m_answers.
    if (!m_timeRequests.remove(requestId))
        return;
    m_answers.insert(requestId, result);
    Q_EMIT scriptAnswered(requestId);
}

QUrl youtubeApiUrl()
{
    return QUrl(AppConfig::get(QStringLiteral("youtubeApiUrl"), QStringLiteral("https://www.youtube.com/iframe_api")));
}

QString youtubePrivacyOrigin()
{
    return AppConfig::get(QStringLiteral("youtubePrivacyOrigin"), QStringLiteral("https://www.youtube-nocookie.com"));
}

YoutubeControllerFactory youtubePageControllerFactory()
{
    // The address is read anew for each controller made, not once when the factory is handed out.
    return [](const YoutubePlayerParams &params, QObject *parent) -> YoutubeController * {
        return new YoutubePageController(params, youtubeApiUrl(), parent);
    };
}
