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
    // The application keeps the delegate and lets it go at its shutdown, while GTK still runs.
    app.setDelegate(std::make_shared<FolivoAppDelegate>());
    return app.run(argc, argv);
}
