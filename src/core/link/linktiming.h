#pragma once

#include <QtGlobal>

// Every wait of the conversation with the device in one value: the pacing of the characters sent,
// how long an answer may take, how often the port is polled and the pauses the device is given
// after its commands. The default is what the KT 290 needs; the link holds one and the protocol
// reads it from there, so a link that talks to something faster than a device (a port in memory)
// can be given a shorter one.
struct LinkTiming {
    // After each character sent, counted from when it left.
    double characterPause = 0.05;
    // How long a character waits for the bytes queued before it to leave.
    int queueWaitMs = 500;
    // How long a question waits for its answer after its CR.
    int answerTimeoutMs = 1000;
    // How long what the device still sends before a question is discarded at most.
    int drainTimeoutMs = 1000;
    // The step in which the port is polled for an answer; also the quiet time that ends a drain.
    double pollStep = 0.1;
    // What a question following a cleaning waits beyond the device's own gap between the two: the
    // polling steps of both lines' arrival.
    int cleaningHoldMarginMs = 200;
    // The factor on every pause the device is given after a command or between steps (the
    // calibration resistor's second, a set command's pause, the log's passes).
    double pauseFactor = 1.0;

    // The device's own timing.
    static LinkTiming device() { return {}; }

    // Every time of this timing multiplied by `factor` (a tenth: ten times as fast).
    LinkTiming scaled(double factor) const {
        LinkTiming t = *this;
        t.characterPause *= factor;
        t.queueWaitMs = qMax(1, qRound(queueWaitMs * factor));
        t.answerTimeoutMs = qMax(1, qRound(answerTimeoutMs * factor));
        t.drainTimeoutMs = qMax(1, qRound(drainTimeoutMs * factor));
        t.pollStep *= factor;
        t.cleaningHoldMarginMs = qRound(cleaningHoldMarginMs * factor);
        t.pauseFactor *= factor;
        return t;
    }

    // How long after the cleaning CR its answer may come: one answer time and a polling step.
    qint64 cleaningAnswerMs() const { return answerTimeoutMs + qRound64(pollStep * 1000); }
};
