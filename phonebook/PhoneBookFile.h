#pragma once

#include <QString>
#include <QStringList>

// PhoneBook.txt: one entry a line, name "--" number, in the order they were added.
class PhoneBookFile {
public:
    static const QString FileName;     // "PhoneBook.txt"
    static const QString Separator;    // "--"
    static const QString Placeholder;  // "NEW ITEM", the list's first row, never stored

    struct Entry {
        QString name;
        QString number;
    };

    explicit PhoneBookFile(QString folder);

    QString path() const;

    // Name and number without their outer blanks, joined by "--".
    static QString entryText(const QString& name, const QString& number);
    // The text before the first "--" is the name, the text up to the second (or the
    // end) the number; a row without "--" is all name.
    static Entry split(const QString& row);

    // The file's lines; creates the file empty when missing. False when it can be
    // neither read nor created (errorString() says why).
    bool readFile(QStringList& entries);
    // Replaces the whole file with the entries; the old file stays whole on failure.
    bool WriteFile(const QStringList& entries);

    QString errorString() const { return m_error; }

private:
    QString m_folder;
    QString m_error;
};
