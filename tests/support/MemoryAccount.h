#pragma once

#include "phone/ISavedAccount.h"

#include <QList>
#include <QMap>
#include <QString>

namespace fake {

// The saved account in memory: what the login dialog would have written, and
// which settings the phone erased, in order.
class MemoryAccount final : public ISavedAccount {
public:
    QString read(Setting setting) override { return values.value(setting); }
    void erase(Setting setting) override
    {
        values.remove(setting);
        erased.append(setting);
    }
    void write(Setting setting, const QString& value) { values.insert(setting, value); }
    bool has(Setting setting) const { return values.contains(setting); }

    QMap<Setting, QString> values;
    QList<Setting> erased;
};

}  // namespace fake
