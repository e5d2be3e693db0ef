/*
 * Keeps one process-wide map from icon name to SVG markup, filled from the "icons" object of a
 * JSON document. Lookups read the map and never trigger a load, so a name asked for before load()
 * is simply not found. The name check tests spelling alone and does not consult the map.
 */
#include "kiosk/lucideiconset.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>

#include "base/appfunctions.h"
#include "base/jsontext.h"

namespace kiosk {

namespace {

struct IconSet {
    bool loaded = false;
    QHash<QString, QString> icons;
};

IconSet &iconSet()
{
    static IconSet set;
    return set;
}

bool isWordChar(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace

QString LucideIconSet::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/kiosk/lucide-icons.json"));
}

void LucideIconSet::load()
{
    load(defaultPath());
}

void LucideIconSet::load(const QString &path)
{
    IconSet &set = iconSet();
    if (set.loaded)
        return;
    // Set before the file is opened, so a missing or broken document is tried once and not read
    // again until resetForTests().
    set.loaded = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        safePrint(QStringLiteral("QMS kiosk: Lucide icon set not loaded: ") + file.errorString());
        return;
    }
    QString error;
    const auto document = parseJson(file.readAll(), &error);
    if (!document) {
        safePrint(QStringLiteral("QMS kiosk: Lucide icon set not loaded: ") + error);
        return;
    }
    const OrderedJson &icons = jsonMember(*document, "icons");
    if (!icons.is_object())
        return;
    // An entry whose value is not a string is skipped; the others still load.
    for (auto it = icons.begin(); it != icons.end(); ++it)
        if (it->is_string())
            set.icons.insert(QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
}

std::optional<QString> LucideIconSet::paths(const QString &name)
{
    const auto &icons = iconSet().icons;
    const auto it = icons.constFind(name);
    return it == icons.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

bool LucideIconSet::isLucideName(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return false;
    // True while a word still needs its first character. "a--b" fails at the second hyphen, and
    // "a-" at the final return.
    bool wordStart = true;
    for (const QChar c : *text) {
        if (c == QLatin1Char('-')) {
            if (wordStart)
                return false;
            wordStart = true;
        } else if (isWordChar(c)) {
            wordStart = false;
        } else {
            return false;
        }
    }
    return !wordStart;
}

void LucideIconSet::resetForTests()
{
    // This clears the loaded flag too, so the next load() reads its file.
    iconSet() = IconSet();
}

} // namespace kiosk
