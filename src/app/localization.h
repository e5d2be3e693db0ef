#pragma once

#include <QLocale>
#include <QString>

#include <memory>

// The languages the player accepts. They carry no texts of their own; the delegate only
// declares which languages the shell may run in.
class Languages {
public:
    virtual ~Languages() = default;
    virtual QString languageCode() const = 0;
};

class LanguageEn : public Languages {
public:
    QString languageCode() const override { return QStringLiteral("en"); }
};

class LanguageAr : public Languages {
public:
    QString languageCode() const override { return QStringLiteral("ar"); }
};

class LanguageHe : public Languages {
public:
    QString languageCode() const override { return QStringLiteral("he"); }
};

class AppLocalizationsDelegate {
public:
    // The canonical language code: the old "iw" counts as "he".
    static QString canonicalLanguageCode(const QString &code);
    bool isSupported(const QString &languageCode) const;
    std::unique_ptr<Languages> load(const QString &languageCode) const;
    bool shouldReload(const AppLocalizationsDelegate &) const { return false; }
};
