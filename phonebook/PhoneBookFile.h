#pragma once

#include "common/TextLineFile.h"

#include <QString>
#include <QStringList>

// PhoneBook.txt: one entry a line, name "--" number, in the order they were added.
class PhoneBookFile {
public:
    static const QString FileName;     // "PhoneBook.txt"
    static const QString Separator;    // "--"
    static const QString Placeholder;  // "NEW ITEM", the list's first row, never stored
    // Far more than a person keeps (the longest entries the dialog writes are 57
    // characters), small enough that the dialog opens in a moment: a larger file
    // is not opened and not rewritten.
    static constexpr qint64 MaxBytes = 4 * 1024 * 1024;
    static constexpr qsizetype MaxEntries = 100000;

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
    // neither read nor created, is not a regular file or is larger than the bounds
    // above (errorString() says why).
    bool readFile(QStringList& entries);
    // Replaces the whole file with the entries; the old file stays whole on failure.
    // Refused after a failed readFile(): the file is then left as it is.
    bool WriteFile(const QStringList& entries);
    // False after a failed readFile(): changes then live in memory only.
    bool canSave() const { return !m_readFailed; }

    // Removes the temporary files an interrupted rewrite left next to the file.
    int removeLeftovers() const;

    QString errorString() const { return m_error; }

private:
    QString m_folder;
    TextLineFile m_text;  // remembers what the last read found, for the rewrites
    QString m_error;
    bool m_readFailed = false;
};
