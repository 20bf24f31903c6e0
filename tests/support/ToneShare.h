#pragma once

#include <QByteArray>

#include <cmath>

// The share of a recording's energy at one frequency, 16-bit mono samples at
// `rate`: 0.5 means half of what was heard is that tone. Taken frame by frame
// (20 ms, Goertzel), so that a frame left out or concealed on the way, which
// breaks the tone's phase, costs only its own frame. `rms` gets the level.
inline double toneShare(const QByteArray& pcm, double freq, int rate, double* rms)
{
    const auto* x = reinterpret_cast<const qint16*>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    const qsizetype frame = rate / 50;
    const double coeff = 2.0 * std::cos(2.0 * M_PI * freq / rate);
    double energy = 0, tone = 0;
    for (qsizetype at = 0; at + frame <= n; at += frame) {
        double s1 = 0, s2 = 0;
        for (qsizetype i = at; i < at + frame; ++i) {
            energy += double(x[i]) * x[i];
            const double s = x[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        tone += 2.0 * (s1 * s1 + s2 * s2 - coeff * s1 * s2) / double(frame);
    }
    *rms = n > 0 ? std::sqrt(energy / double(n)) : 0.0;
    return energy > 0 ? tone / energy : 0.0;
}
