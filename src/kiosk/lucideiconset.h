#pragma once

#include <QString>

#include <optional>

namespace kiosk {

// The named stroke icons the operator may give services, read once per process from
// "assets/kiosk/lucide-icons.json" ({"icons": {name: SVG child markup}}).
class LucideIconSet {
public:
    // Reads the document on the first call; later calls return at once. A missing or broken document
    // is logged and leaves the set empty.
    static void load();
    static void load(const QString &path);
    static QString defaultPath();

    static std::optional<QString> paths(const QString &name);
    // Lower-case letters and digits in words joined by single hyphens.
    static bool isLucideName(const std::optional<QString> &text);

    // Forgets the set so that a test can load another document.
    static void resetForTests();
};

} // namespace kiosk
