#pragma once

#include <QStringList>

// Appends one line of a benchmark's figures to the CSV file that BENCH_CSV names
// (nothing without it), so that changes show over time. When the columns have
// changed, the old lines move to a file of their own (the name with the time
// appended) and the file starts again with the new header.
void appendResultLine(const QStringList& header, const QStringList& values);
