// Folivo: an e-book reader. Starts the application with its delegate.
#include <memory>

#include "FolivoAppDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    core::markMainThread();
    ui::Application::Options options;
    options.choosesRenderer = true;
    ui::Application app(options);
    auto delegate = std::make_shared<FolivoAppDelegate>();
    app.setDelegate(delegate.get());
    return app.run(argc, argv);
}
