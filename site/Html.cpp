/*
 * Turns plain text into Html. The five characters that can open markup or end a quoted attribute
 * become entities. Every control character except tab, newline and DEL included, becomes U+FFFD.
 */
#include "Html.h"

Html Html::text(QStringView text)
{
    QString escaped;
    // One eighth more room leaves space for a few entities without regrowing.
    escaped.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#39;");
            break;
        default:
            // Control characters have no place in a page; they show as a replacement mark.
            escaped += (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F
                ? QChar(QChar::ReplacementCharacter)
                : c;
        }
    }
    return Html(escaped);
}
