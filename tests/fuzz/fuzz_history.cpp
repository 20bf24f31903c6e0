// The call history reader on any bytes: it never crashes, gives at most five
// entries, and what a rewrite would write reads again as the same entries.
#include "tests/fuzz/FuzzFolder.h"
#include "history/RecentCallFile.h"
#include "common/TextLineFile.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = fuzzFolder().path();
    RecentCallFile history(folder);
    putFile(history.path(), data, size);

    const QStringList entries = history.ReadRecentCalls();
    FUZZ_CHECK(entries.size() <= RecentCallFile::MaxEntries);
    for (const QString& line : entries) {
        const QString number = RecentCallFile::numberOf(line);
        FUZZ_CHECK(line.startsWith(number));
        FUZZ_CHECK(!number.contains(QLatin1String("--")));
    }

    TextLineFile file(history.path());
    QStringList lines;
    if (!file.readHead(lines, RecentCallFile::MaxReadBytes, RecentCallFile::MaxEntries)) {
        FUZZ_CHECK(entries.isEmpty());
        return 0;
    }
    FUZZ_CHECK(lines == entries);
    lines.prepend(RecentCallFile::entryLine(QStringLiteral("5550100"), 0, 3, 7));
    if (lines.size() > RecentCallFile::MaxEntries)
        lines.removeLast();
    const QByteArray written = file.encode(lines);
    putFile(history.path(), reinterpret_cast<const uint8_t*>(written.constData()), static_cast<size_t>(written.size()));
    FUZZ_CHECK(history.ReadRecentCalls() == lines);
    return 0;
}
