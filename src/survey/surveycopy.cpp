/*
 * Looks up an interface text by key in a constant table and fills its numbered placeholders. The
 * lookup takes the first row whose key matches, picks the Arabic or English column and then
 * substitutes the arguments. The key listing walks the same table, so a new row shows up in both
 * without further changes.
 */
#include "survey/surveycopy.h"

namespace {

// One row of the table. Arguments are matched by number, so both languages must use the same
// placeholders, though their order in the sentence may differ.
struct Entry {
    const char *key;
    const char *en;
    const char *ar;
};

// Texts are UTF-8 and used byte for byte.
constexpr Entry kTable[] = {
    {"tapToStart", "Tap anywhere to start", "انقر في أي مكان للبدء"},
    {"chooseLanguage", "Choose your language", "اختر لغتك"},
    {"back", "Back", "رجوع"},
    {"skip", "Skip", "تخطي"},
    {"next", "Next", "التالي"},
    {"submit", "Submit", "إرسال"},
    {"questionOf", "Question {0} of {1}", "سؤال {0} من {1}"},
    {"thankYou", "Thank you!", "شكراً لك!"},
    {"thankYouSubtitle", "Your feedback has been received.", "تم استلام ملاحظاتك."},
    {"requiredError", "Please answer to continue", "يرجى الإجابة للمتابعة"},
    {"timeoutTitle", "Still there?", "هل ما زلت هناك؟"},
    {"timeoutSubtitle", "This session will reset shortly.", "سيتم إعادة تعيين هذه الجلسة قريباً."},
    {"stillHere", "I'm still here", "ما زلت هنا"},
    {"submitFailed", "We couldn't send your feedback. Please try again.",
     "تعذر إرسال ملاحظاتك. يرجى المحاولة مرة أخرى."},
    {"chooseExactly", "Choose {0}", "اختر {0}"},
    {"chooseUpTo", "Choose up to {0}", "اختر حتى {0}"},
    {"chooseBetween", "Choose {0} to {1}", "اختر من {0} إلى {1}"},
    {"chooseAllThatApply", "Choose all that apply", "اختر كل ما ينطبق"},
    {"nChosen", "{0} chosen", "تم اختيار {0}"},
    {"typeYourAnswer", "Type your answer here", "اكتب إجابتك هنا"},
    {"department", "Department", "القسم"},
    {"service", "Service", "الخدمة"},
    {"employee", "Employee", "الموظف"},
    {"departmentsTitle", "Departments", "الأقسام"},
    {"servicesTitle", "Services", "الخدمات"},
    {"employeesTitle", "Employees", "الموظفون"},
    {"continue", "Continue", "متابعة"},
};

} // namespace

QString Copy::of(const QString &language, const QString &key, const QStringList &args)
{
    QString text;
    for (const Entry &entry : kTable) {
        if (key == QLatin1String(entry.key)) {
            // Only the exact code "ar" selects Arabic; "AR" or "ar-EG" gets English.
            text = QString::fromUtf8(language == QLatin1String("ar") ? entry.ar : entry.en);
            break;
        }
    }
    // With the arguments 3 and 10, "Question {0} of {1}" becomes "Question 3 of {1}" and then
    // "Question 3 of 10".
    for (int i = 0; i < args.size(); ++i)
        text.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), args.at(i));
    return text;
}

QStringList Copy::keys()
{
    QStringList out;
    for (const Entry &entry : kTable)
        out.append(QLatin1String(entry.key));
    return out;
}
