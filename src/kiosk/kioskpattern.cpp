#include "kiosk/kioskpattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kiosk {

namespace {

// Steps of the matcher per search. Every answer the kiosk checks is short; a hundred thousand backtracking
// steps take a few milliseconds, and a pattern needing more is not a format a visitor can meet.
constexpr uint32_t kMatchLimit = 100000;
constexpr uint32_t kDepthLimit = 10000;
constexpr PCRE2_SIZE kHeapLimitKb = 4096;

} // namespace

struct KioskPattern::Code {
    pcre2_code *code = nullptr;
    pcre2_match_context *context = nullptr;
    ~Code()
    {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

std::optional<KioskPattern> KioskPattern::compile(const QString &pattern, bool unicode)
{
    const QByteArray utf8 = pattern.toUtf8();
    uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
    pcre2_compile_context *compileContext = pcre2_compile_context_create(nullptr);
    if (!compileContext)
        return std::nullopt;
    if (unicode) {
        // Server formats are written for script engines: "\uhhhh" and "\u{h…}" name characters there.
        options |= PCRE2_UTF | PCRE2_ALT_BSUX;
        pcre2_set_compile_extra_options(compileContext, PCRE2_EXTRA_ALT_BSUX);
    } else {
        options |= PCRE2_NEVER_UTF | PCRE2_NEVER_UCP;
    }
    int error = 0;
    PCRE2_SIZE offset = 0;
    auto code = std::make_shared<Code>();
    code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.constData()), static_cast<PCRE2_SIZE>(utf8.size()),
                               options, &error, &offset, compileContext);
    pcre2_compile_context_free(compileContext);
    if (!code->code)
        return std::nullopt;
    code->context = pcre2_match_context_create(nullptr);
    if (!code->context)
        return std::nullopt;
    pcre2_set_match_limit(code->context, kMatchLimit);
    pcre2_set_depth_limit(code->context, kDepthLimit);
    pcre2_set_heap_limit(code->context, kHeapLimitKb);
    KioskPattern out;
    out.m_code = std::move(code);
    return out;
}

std::optional<bool> KioskPattern::search(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(m_code->code, nullptr);
    if (!data)
        return std::nullopt;
    const int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(utf8.constData()),
                               static_cast<PCRE2_SIZE>(utf8.size()), 0, 0, data, m_code->context);
    pcre2_match_data_free(data);
    if (rc >= 0)
        return true;
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    return std::nullopt; // a limit, or text the pattern cannot read
}

std::optional<KioskPattern> kioskPattern(const std::optional<QString> &pattern)
{
    if (!pattern || pattern->isEmpty())
        return std::nullopt;
    QString text = *pattern;
    text.replace(QStringLiteral("\\A"), QStringLiteral("^"));
    text.replace(QStringLiteral("\\z"), QStringLiteral("$"));
    text.replace(QStringLiteral("\\Z"), QStringLiteral("$"));
    return KioskPattern::compile(text, true);
}

} // namespace kiosk
