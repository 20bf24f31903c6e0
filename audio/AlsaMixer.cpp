/*
 * Implements the mixer interface over ALSA's simple mixer API. openDefault loads the "default"
 * mixer and hands its handle to an AlsaMixerDevice. findLine gives out line ids, findControl
 * describes a volume or switch on a line, and value and setValue read and write it. Control ids
 * say which side is used: 0 for playback, 1 for capture.
 */
#include "audio/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <QByteArray>
#include <QLoggingCategory>

#include <cstdarg>
#include <vector>

// Only warnings and above are shown unless the category is enabled, so ALSA's routed messages stay
// hidden by default.
Q_LOGGING_CATEGORY(lcMixer, "softphone.audio.mixer", QtWarningMsg)

namespace {

// Deleter for the unique_ptr, so the mixer handle is closed on every path, early failures
// included.
struct MixerClose {
    void operator()(snd_mixer_t* m) const { snd_mixer_close(m); }
};
using MixerPtr = std::unique_ptr<snd_mixer_t, MixerClose>;

// ALSA prints its own complaints to stderr; route them to our quiet category.
void alsaError(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    // A longer message is cut to 511 characters by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcMixer) << file << line << function << err << text;
}

// Names are tried in order and the first element found wins, so a "Capture" element is preferred
// over "Mic".
std::vector<const char*> elementNames(mixer::ComponentType type)
{
    using mixer::ComponentType;
    switch (type) {
    case ComponentType::Speakers:
        return {"Master"};
    case ComponentType::Microphone:
        return {"Capture", "Mic"};
    case ComponentType::WaveOut:
        return {"PCM"};
    case ComponentType::Line:
        return {"Line"};
    case ComponentType::Auxiliary:
        return {"Aux"};
    case ComponentType::CompactDisc:
        return {"CD"};
    case ComponentType::Synthesizer:
        return {"Synth"};
    }
    // A kind not listed gets no names, so findLine returns nothing for it.
    return {};
}

class AlsaMixerDevice final : public mixer::IMixerDevice {
public:
    explicit AlsaMixerDevice(MixerPtr handle) : m_handle(std::move(handle)) {}

    // Each call appends a new entry, even for an element already found, and the id is that entry's
    // index. For example, a first call for speakers finding "Master" returns 0.
    std::optional<quint32> findLine(mixer::ComponentType type) override
    {
        for (const char* name : elementNames(type)) {
            if (snd_mixer_elem_t* elem = element(name)) {
                m_lines.push_back(elem);
                return static_cast<quint32>(m_lines.size() - 1);
            }
        }
        return std::nullopt;
    }

    std::optional<mixer::Control> findControl(quint32 lineId, mixer::ControlType type) override
    {
        if (lineId >= m_lines.size())
            return std::nullopt;
        // The control type passed in is stored as it is; only volume and the switch (any other
        // type) are told apart below.
        snd_mixer_elem_t* elem = m_lines[lineId];
        mixer::Control c;
        c.lineId = lineId;
        c.type = type;
        const bool playback = snd_mixer_selem_has_playback_volume(elem) || snd_mixer_selem_has_playback_switch(elem);
        c.controlId = playback ? 0 : 1;
        // Volume prefers the playback side and falls back to capture; minimum and maximum are the
        // element's raw ALSA range.
        if (type == mixer::ControlType::Volume) {
            long lo = 0, hi = 0;
            if (snd_mixer_selem_has_playback_volume(elem)) {
                snd_mixer_selem_get_playback_volume_range(elem, &lo, &hi);
                c.controlId = 0;
            } else if (snd_mixer_selem_has_capture_volume(elem)) {
                snd_mixer_selem_get_capture_volume_range(elem, &lo, &hi);
                c.controlId = 1;
            } else {
                return std::nullopt;
            }
            c.minimum = static_cast<qint32>(lo);
            c.maximum = static_cast<qint32>(hi);
            return c;
        }
        if (snd_mixer_selem_has_playback_switch(elem))
            c.controlId = 0;
        else if (snd_mixer_selem_has_capture_switch(elem))
            c.controlId = 1;
        else
            return std::nullopt;
        // A switch is always reported with the range 0 to 1.
        c.minimum = 0;
        c.maximum = 1;
        return c;
    }

    std::optional<qint32> value(const mixer::Control& c) override
    {
        snd_mixer_elem_t* elem = lineOf(c);
        if (!elem)
            return std::nullopt;
        // Without handling pending events, the cached element state would miss changes made by
        // other programs.
        snd_mixer_handle_events(m_handle.get());  // pick up changes made by others
        const bool playback = c.controlId == 0;
        if (c.type == mixer::ControlType::Volume) {
            long v = 0;
            // Only the front-left channel is read and taken as the line's level.
            const int rc = playback ? snd_mixer_selem_get_playback_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &v)
                                    : snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_FRONT_LEFT, &v);
            return rc < 0 ? std::nullopt : std::optional<qint32>(static_cast<qint32>(v));
        }
        int on = 0;
        const int rc = playback ? snd_mixer_selem_get_playback_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on)
                                : snd_mixer_selem_get_capture_switch(elem, SND_MIXER_SCHN_FRONT_LEFT, &on);
        // Inverted: a switch that is on reads as 0 (not muted), and off reads as 1.
        return rc < 0 ? std::nullopt : std::optional<qint32>(on ? 0 : 1);
    }

    bool setValue(const mixer::Control& c, qint32 v) override
    {
        snd_mixer_elem_t* elem = lineOf(c);
        if (!elem)
            return false;
        const bool playback = c.controlId == 0;
        if (c.type == mixer::ControlType::Volume) {
            // The value is passed to every channel as it is; clamping to the range happens in
            // clsVolume.
            return (playback ? snd_mixer_selem_set_playback_volume_all(elem, v)
                             : snd_mixer_selem_set_capture_volume_all(elem, v))
                >= 0;
        }
        // Any non-zero value means muted, so the switch is turned off; 0 turns it on.
        const int on = v ? 0 : 1;
        return (playback ? snd_mixer_selem_set_playback_switch_all(elem, on)
                         : snd_mixer_selem_set_capture_switch_all(elem, on))
            >= 0;
    }

private:
    // Looks up the simple element with this name at index 0; null when the mixer has none.
    snd_mixer_elem_t* element(const char* name)
    {
        snd_mixer_selem_id_t* sid = nullptr;
        // The id lives on this function's stack (alloca), so it must not escape the call.
        snd_mixer_selem_id_alloca(&sid);
        snd_mixer_selem_id_set_index(sid, 0);
        snd_mixer_selem_id_set_name(sid, name);
        return snd_mixer_find_selem(m_handle.get(), sid);
    }
    snd_mixer_elem_t* lineOf(const mixer::Control& c) const
    {
        return c.lineId < m_lines.size() ? m_lines[c.lineId] : nullptr;
    }

    MixerPtr m_handle;
    // These pointers stay valid only while m_handle is open, which lasts as long as this object.
    std::vector<snd_mixer_elem_t*> m_lines;  // owned by the mixer handle
};

}  // namespace

namespace alsamixer {

// Returns null when the mixer cannot be opened, attached to "default", registered or loaded.
std::unique_ptr<mixer::IMixerDevice> openDefault()
{
    // Installs the handler for the whole process, on every call.
    snd_lib_error_set_handler(&alsaError);
    snd_mixer_t* raw = nullptr;
    if (snd_mixer_open(&raw, 0) < 0)
        return nullptr;
    // From here the handle is owned, so each early return below closes it.
    MixerPtr handle(raw);
    if (snd_mixer_attach(handle.get(), "default") < 0 || snd_mixer_selem_register(handle.get(), nullptr, nullptr) < 0
        || snd_mixer_load(handle.get()) < 0) {
        qCInfo(lcMixer) << "no mixer on the default device";
        return nullptr;
    }
    return std::make_unique<AlsaMixerDevice>(std::move(handle));
}

}  // namespace alsamixer
