// The phone book reader on any bytes: it never crashes, keeps its bounds, and what
// it writes back reads again as the same entries, byte for byte on a second pass.
#include "tests/fuzz/FuzzFolder.h"
#include "phonebook/PhoneBookFile.h"
#include "common/TextLineFile.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = fuzzFolder().path();
    PhoneBookFile book(folder);
    putFile(book.path(), data, size);

    QStringList entries;
    if (!book.readFile(entries)) {
        FUZZ_CHECK(entries.isEmpty());
        FUZZ_CHECK(!book.canSave());
        return 0;
    }
    FUZZ_CHECK(entries.size() <= PhoneBookFile::MaxEntries);
    for (const QString& row : std::as_const(entries)) {
        const PhoneBookFile::Entry e = PhoneBookFile::split(row);
        FUZZ_CHECK(row.startsWith(e.name));
        FUZZ_CHECK(!e.name.contains(PhoneBookFile::Separator) && !e.number.contains(PhoneBookFile::Separator));
    }

    // What a rewrite would put on disk (the rewrite itself syncs to disk: too slow
    // to run a million times), read back through a file of its own.
    TextLineFile first(book.path());
    QStringList lines;
    FUZZ_CHECK(first.read(lines, PhoneBookFile::MaxBytes, PhoneBookFile::MaxEntries));
    FUZZ_CHECK(lines == entries);
    const QByteArray written = first.encode(lines);
    const QString again = folder + QStringLiteral("/again.txt");
    putFile(again, reinterpret_cast<const uint8_t*>(written.constData()), static_cast<size_t>(written.size()));
    TextLineFile second(again);
    QStringList reread;
    FUZZ_CHECK(second.read(reread, PhoneBookFile::MaxBytes * 2, PhoneBookFile::MaxEntries));
    FUZZ_CHECK(reread == lines);
    FUZZ_CHECK(second.encode(reread) == written);
    return 0;
}
