#pragma once

#include "platform/ui/Forms.h"

// For a test that makes an application object of its own. That object
// replaces the shared main's one and clears the global when it is
// destroyed; declared before it, this puts the shared main's one back
// afterwards, so later tests in the same process still have it.
class RestoresApplication {
public:
    RestoresApplication() : FSaved(Application) {}
    ~RestoresApplication() { Application = FSaved; }
    RestoresApplication(const RestoresApplication&) = delete;
    RestoresApplication& operator=(const RestoresApplication&) = delete;

private:
    TApplication* FSaved;
};
