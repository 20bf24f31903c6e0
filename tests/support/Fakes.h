#pragma once

#include "sound/ISoundOutput.h"
#include "window/IPhoneDialogs.h"
#include "account/ISettingsStore.h"
#include "common/IUserNotifier.h"
#include "tests/support/RecordingNotifier.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace fake {

// The settings store in memory, with the store's addressing and erase rule.
class MemorySettingsStore final : public ISettingsStore {
public:
    void save(const QString& app, const QString& section, const QString& key, const QString& value) override
    {
        values.insert(app + QLatin1Char('/') + section + QLatin1Char('/') + key, value);
    }
    QString get(const QString& app, const QString& section, const QString& key, const QString& def) override
    {
        return values.value(app + QLatin1Char('/') + section + QLatin1Char('/') + key, def);
    }
    void erase(const QString& app) override
    {
        const QString prefix = app + QLatin1Char('/');
        for (auto it = values.begin(); it != values.end();)
            it = it.key().startsWith(prefix) ? values.erase(it) : std::next(it);
        erased.append(app);
    }
    bool has(const QString& app) const
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            if (it.key().startsWith(app + QLatin1Char('/')))
                return true;
        return false;
    }

    QHash<QString, QString> values;
    QStringList erased;
};

// Keeps the key tones the phone asks for, by resource name.
class RecordingTonePlayer final {
public:
    void play(const QString& resource)
    {
        played.append(resource);
        if (onPlay)
            onPlay();
    }
    QStringList played;
    std::function<void()> onPlay;
};

// A sound output that keeps what it was asked to play; "playing" until stopped
// or until the next play.
class RecordingSoundOutput final : public ISoundOutput {
public:
    void play(const PcmSound& sound, Repeat repeat) override
    {
        played.append(sound);
        repeats.append(repeat);
        playing = true;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    void setSink(const QString& name) override { sink = name; }
    QVector<PcmSound> played;
    QVector<Repeat> repeats;
    bool playing = false;
    QString sink;
    QByteArray role;  // as made by RecordingOutputs
};

// Makes a SoundPlayer's outputs, one per sound, and keeps a view of each, in
// the order the sounds were added; the player owns them.
struct RecordingOutputs {
    QVector<RecordingSoundOutput*> made;

    std::function<std::unique_ptr<ISoundOutput>(const char*)> maker()
    {
        return [this](const char* role) {
            auto output = std::make_unique<RecordingSoundOutput>();
            output->role = role;
            made.append(output.get());
            return output;
        };
    }
    int playedCount() const
    {
        int n = 0;
        for (const RecordingSoundOutput* o : made)
            n += static_cast<int>(o->played.size());
        return n;
    }
};

// Stands in for the dialogs: the login "dialog" runs a script that plays the user.
class ScriptedDialogs final : public IPhoneDialogs {
public:
    LoginOutcome runLogin(QWidget&) override
    {
        ++loginsShown;
        if (loginScript)
            return loginScript();
        return LoginOutcome::Dismissed;
    }
    void runPhoneBook(QWidget&) override { ++phoneBooksShown; }
    void runRecentCalls(QWidget&) override { ++recentShown; }
    void openWebPage(const QString& url) override { pagesOpened.append(url); }

    std::function<LoginOutcome()> loginScript;
    int loginsShown = 0;
    int phoneBooksShown = 0;
    int recentShown = 0;
    QStringList pagesOpened;
};

}  // namespace fake
