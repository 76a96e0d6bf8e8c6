/*
 * Turns typed calls into one-line text commands on the composer's control socket and parses the
 * answers. Each command goes through ask; those with a plain outcome use askOk, which takes an
 * answer starting with "ok" as success. Nothing is remembered between calls, so every query shows
 * the composer's state at that moment. producerForLayer alone bypasses the control socket and
 * opens a ComposerConnection instead.
 */
#include "ComposerConnection.h"

#include <ctlsock/ControlSocket.h>
#include <surfaceflinger/composer_control.h>

#include <sstream>

namespace android {
namespace composer_control {

namespace {

bool ask(const std::string &line, std::string *answer) {
    return ctlsock::remote(composer::kControlPath, line, answer);
}

bool askOk(const std::string &line, std::string *error = nullptr) {
    std::string answer;
    bool ok = ask(line, &answer) && answer.compare(0, 2, "ok") == 0;
    // An empty answer is reported as an unreachable composer; otherwise the caller gets the
    // composer's own error line.
    if (!ok && error != nullptr) {
        *error = answer.empty() ? "composer not reachable" : answer;
    }
    return ok;
}

}  // namespace

const LayerState *State::find(const std::string &name) const {
    for (const LayerState &l : vecLayers) {
        if (l.strName == name) return &l;
    }
    return nullptr;
}

bool setDisplayMode(int32_t width, int32_t height) {
    return askOk("mode " + std::to_string(width) + " " + std::to_string(height));
}

bool clearDisplayMode() { return askOk("mode none"); }

bool setDisplayPresent(bool present) { return askOk(present ? "display present" : "display absent"); }

bool getState(State *state) {
    std::string answer;
    // The state text always begins with the display line, so any other start is treated as a
    // failure and *state is left untouched.
    if (!ask("state", &answer) || answer.compare(0, 8, "display ") != 0) {
        return false;
    }
    *state = State();
    std::istringstream in(answer);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "display") {
            int present;
            std::string w;
            ls >> present >> state->u32Token >> w;
            state->bDisplay = present != 0;
            // Read as text because the composer writes "none" in place of both numbers when no
            // mode is set.
            if (w != "none") {
                state->bMode = true;
                state->s32Width = std::stoi(w);
                ls >> state->s32Height;
            }
        } else if (kind == "projection") {
            state->bProjection = true;
            ls >> state->s32Rotation;
            for (int32_t &v : state->s32Stack) ls >> v;
            for (int32_t &v : state->s32Viewport) ls >> v;
        } else if (kind == "layer") {
            LayerState l;
            // The order must match stateText in Composer.cpp. The name can be read as one word
            // because the composer has replaced its spaces.
            ls >> l.u32Id >> l.s32Width >> l.s32Height >> l.s32Format >> l.u32Flags >> l.s32Z >> l.s32BufferCount >>
                l.u64Queued >> l.strName;
            state->vecLayers.push_back(l);
        }
    }
    return true;
}

std::vector<std::string> journal() {
    std::string answer;
    std::vector<std::string> lines;
    // When the composer cannot be reached, the result is an empty list, the same as for an empty
    // journal.
    if (ask("journal", &answer)) {
        std::istringstream in(answer);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
    }
    return lines;
}

bool clearJournal() { return askOk("clear-journal"); }

bool injectFailure(const std::string &op, int count, int32_t status) {
    return askOk("inject " + op + " " + std::to_string(count) + " " + std::to_string(status));
}

bool reset() { return askOk("reset"); }

bool compose(const std::string &path, std::string *error) { return askOk("compose " + path, error); }

sp<IGraphicBufferProducer> producerForLayer(uint32_t layer) {
    sp<ComposerConnection> connection = ComposerConnection::connect();
    return connection == nullptr ? nullptr : new IGraphicBufferProducer(connection, layer);
}

}  // namespace composer_control
}  // namespace android
