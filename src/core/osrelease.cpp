/*
 * Parses KEY=value text line by line into a hash, skipping blank lines, comments and lines without
 * a key.
 */
#include "core/osrelease.h"

namespace {

// Optional single or double quotes; backslash escapes inside double quotes.
QString unquote(const QString &raw)
{
    const QString v = raw.trimmed();
    // A lone quote character is both first and last, so the length test keeps it as a plain value.
    if (v.size() >= 2 && v.front() == QLatin1Char('\'') && v.back() == QLatin1Char('\''))
        return v.mid(1, v.size() - 2);
    if (v.size() >= 2 && v.front() == QLatin1Char('"') && v.back() == QLatin1Char('"')) {
        QString out;
        const QString inner = v.mid(1, v.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // The character after a backslash is taken as it is, so \" gives a quote; a backslash
            // at the very end stays.
            if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            out += inner[i];
        }
        return out;
    }
    return v;
}

} // namespace

QHash<QString, QString> parseOsReleaseFields(const QByteArray &text)
{
    QHash<QString, QString> values;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first equals sign splits: A=b=c gives the value b=c. A line starting with one
        // has no key.
        if (eq <= 0)
            continue;
        // A repeated key keeps its last value.
        values.insert(line.left(eq).trimmed(), unquote(line.mid(eq + 1)));
    }
    return values;
}
