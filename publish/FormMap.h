#pragma once

#include <utility>
#include <vector>

#include <QByteArray>

// The fields of one form post: name -> value, both bytes. Iterates in the order of insertion, so
// a request body comes out the same for the same puzzle. A name put in twice keeps its first place
// and takes the newer value.
class FormMap
{
public:
    using Field = std::pair<QByteArray, QByteArray>;

    void insert(const QByteArray &name, const QByteArray &value)
    {
        for (Field &field : m_fields) {
            if (field.first == name) {
                field.second = value;
                return;
            }
        }
        m_fields.emplace_back(name, value);
    }
    void remove(const QByteArray &name)
    {
        std::erase_if(m_fields, [&name](const Field &field) { return field.first == name; });
    }
    // The value of a field, or an empty array when there is none.
    QByteArray value(const QByteArray &name) const
    {
        for (const Field &field : m_fields) {
            if (field.first == name)
                return field.second;
        }
        return {};
    }
    bool contains(const QByteArray &name) const
    {
        for (const Field &field : m_fields) {
            if (field.first == name)
                return true;
        }
        return false;
    }
    qsizetype size() const { return qsizetype(m_fields.size()); }
    bool isEmpty() const { return m_fields.empty(); }
    std::vector<Field>::const_iterator begin() const { return m_fields.cbegin(); }
    std::vector<Field>::const_iterator end() const { return m_fields.cend(); }

private:
    std::vector<Field> m_fields;
};
