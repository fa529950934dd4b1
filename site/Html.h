#pragma once

#include <cstddef>

#include <QByteArray>
#include <QString>
#include <QStringView>

// A piece of a page's markup. It is made only from markup written in the program's source (a
// string literal) or from text, which is escaped on the way in; so no text a user typed can ever
// reach a page as markup. Every catalogue page is built from these.
class Html
{
public:
    Html() = default;

    // Markup from the program's own source.
    template<std::size_t N> static Html markup(const char (&literal)[N])
    {
        return Html(QString::fromUtf8(literal, N - 1));
    }
    // Any text, for an element's content or a quoted attribute: & < > " ' escaped.
    static Html text(QStringView text);
    static Html number(qint64 value) { return Html(QString::number(value)); }

    Html &operator+=(const Html &more)
    {
        m_markup += more.m_markup;
        return *this;
    }
    friend Html operator+(Html left, const Html &right) { return left += right; }

    const QString &toString() const { return m_markup; }
    QByteArray toUtf8() const { return m_markup.toUtf8(); }

private:
    explicit Html(QString markup)
        : m_markup(std::move(markup))
    { }
    QString m_markup;
};
