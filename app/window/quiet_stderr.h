// Quiets what libraries print on stderr while an object of this lives: the
// program reports a missing display or sound device in one line of its own.
#pragma once

namespace app {

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr() { restore(); }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

    // Gives stderr back before the object ends.
    void restore();

private:
    int saved_ = -1;
};

}  // namespace app
