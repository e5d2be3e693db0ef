#pragma once

#include <QString>

#include <memory>
#include <optional>

// Answer formats sent by the queue server, compiled once per use. Server patterns are outside
// input: matching runs under a step limit so that a pattern with catastrophic backtracking answers
// at once instead of hanging the kiosk.
namespace kiosk {

class KioskPattern {
public:
    // Case-sensitive; unicode: UTF-8 with \p{...} classes while \d stays ASCII; "$" only at the very
    // end; "." does not match line ends. None when the pattern does not compile.
    static std::optional<KioskPattern> compile(const QString &pattern, bool unicode);

    // Whether the pattern occurs anywhere in the text; none when matching hit its limit.
    std::optional<bool> search(const QString &text) const;

private:
    struct Code;
    std::shared_ptr<Code> m_code;
};

// The server's "\A" and "\z"/"\Z" anchors turned into "^" and "$", compiled with Unicode on; none for
// an empty pattern or one that does not compile.
std::optional<KioskPattern> kioskPattern(const std::optional<QString> &pattern);

} // namespace kiosk
