// The renderer choice at start: which GL renderer names are rasterisers on the processor, and
// when the program asks GTK for its cairo renderer.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/ui/Renderer.h"

namespace {

TEST(UiRenderer, SoftwareRasterizersAreToldByName) {
    struct Case {
        const char* name;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE", true},
        {"softpipe", true},
        {"Mesa DRI swrast", true},
        {"Software Rasterizer", true},
        {"zink (lavapipe)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"virgl", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.software, ui::isSoftwareRasterizer(c.name));
    }
}

TEST(UiRenderer, CairoIsChosenOnlyForSoftwareGlWhenTheUserChoseNothing) {
    struct Case {
        const char* userValue;
        const char* glName;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {nullptr, "llvmpipe (LLVM 15.0.6, 256 bits)", "cairo"},
        {"", "softpipe", "cairo"},
        {nullptr, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", std::nullopt},
        {nullptr, "", std::nullopt},  // no GL at all: GTK's own choice
        {"gl", "llvmpipe (LLVM 15.0.6, 256 bits)", std::nullopt},
        {"ngl", "swrast", std::nullopt},
        {"cairo", "NVIDIA GeForce GTX 1060/PCIe/SSE2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.userValue ? c.userValue : "(unset)") + " / " + c.glName);
        EXPECT_EQ(c.chosen, ui::rendererToChoose(c.userValue, c.glName));
    }
}

// The virtual display has no GPU behind it: the GL that GDK finds there is Mesa's rasteriser on
// the processor, which is where the program turns to the cairo renderer.
TEST(UiRenderer, TheVirtualDisplaysGlIsASoftwareRasterizer) {
    FOLIVO_REQUIRE_DISPLAY();
    const std::string name = ui::glRendererName();
    ASSERT_FALSE(name.empty()) << "GDK found no GL on the virtual display";
    EXPECT_TRUE(ui::isSoftwareRasterizer(name)) << name;
}

}  // namespace
