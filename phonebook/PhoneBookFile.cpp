/*
 * Reads and rewrites the phone book's text file through TextLineFile, and converts between an
 * entry's name and number and its line. readFile records whether the read failed, which canSave
 * reports. Both file calls keep the TextLineFile's error text for errorString.
 */
#include "phonebook/PhoneBookFile.h"

#include "common/TextLineFile.h"

#include <QDir>

const QString PhoneBookFile::FileName = QStringLiteral("PhoneBook.txt");
const QString PhoneBookFile::Separator = QStringLiteral("--");
const QString PhoneBookFile::Placeholder = QStringLiteral("NEW ITEM");

PhoneBookFile::PhoneBookFile(QString folder) : m_folder(std::move(folder)), m_text(QDir(m_folder).filePath(FileName)) {}

QString PhoneBookFile::path() const
{
    return QDir(m_folder).filePath(FileName);
}

QString PhoneBookFile::entryText(const QString& name, const QString& number)
{
    // Blanks only: tabs and other white space typed into a field stay as typed.
    const auto trimBlanks = [](const QString& s) {
        qsizetype b = 0, e = s.size();
        // Example: "  Ann Lee " gives "Ann Lee", so that name with "5550100" gives "Ann
        // Lee--5550100".
        while (b < e && s.at(b) == QLatin1Char(' '))
            ++b;
        while (e > b && s.at(e - 1) == QLatin1Char(' '))
            --e;
        return s.mid(b, e - b);
    };
    return trimBlanks(name) + Separator + trimBlanks(number);
}

PhoneBookFile::Entry PhoneBookFile::split(const QString& row)
{
    const QStringList pieces = row.split(Separator);
    // value() gives empty text for a missing piece. Example: "a--b--c" gives name "a" and number
    // "b", and "a" gives name "a" and an empty number.
    return {pieces.value(0), pieces.value(1)};
}

bool PhoneBookFile::readFile(QStringList& entries)
{
    const bool ok = m_text.read(entries, MaxBytes, MaxEntries);
    m_error = m_text.errorString();
    m_readFailed = !ok;
    return ok;
}

bool PhoneBookFile::WriteFile(const QStringList& entries)
{
    const bool ok = m_text.write(entries);
    m_error = m_text.errorString();
    return ok;
}

int PhoneBookFile::removeLeftovers() const
{
    return TextLineFile::removeLeftovers(path());
}
