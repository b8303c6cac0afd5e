/*
 * Renders small view trees to bitmaps and compares single pixels with the colours that geometry,
 * alpha, clipping and drawing order predict. Views are assembled first, then rendered either to a
 * PNG that is read back or straight to an image, and sampled in pixel coordinates, which are
 * points times the render scale. Sample points lie away from edges where blending would blur the
 * answer. The last test covers image files alone: how the file name sets the scale, and what
 * failed reads and writes return.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"

using namespace ui;

namespace {

// Checks a pixel's colour within a tolerance of 2/255 per component.
::testing::AssertionResult colourIs(const Image& img, int x, int y, Color want) {
    Color got = img.colorAt(x, y);
    // Leaves room for rounding to 8 bits: a component of 0.5 is 127.5 of 255 and is stored as 127
    // or 128, both well inside the limit.
    auto near = [](double a, double b) { return std::abs(a - b) <= 2.0 / 255; };
    if (near(got.red(), want.red()) && near(got.green(), want.green()) && near(got.blue(), want.blue()) &&
        near(got.alpha(), want.alpha()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << got.description() << ", want "
                                         << want.description();
}

// Fills the left half of its layer and leaves the rest untouched, so a 20 point layer is blue from
// 0 to 10 and shows what lies behind it from 10 to 20. The counter tells how often drawing was
// requested.
class StripeDelegate : public LayerDelegate {
public:
    int draws = 0;
    void drawLayer(Layer& layer, GraphicsContext& c) override {
        ++draws;
        c.setFillColor(Color::blueColor());
        c.fillRect({0, 0, layer.bounds().width() / 2, layer.bounds().height()});
    }
};

}  // namespace

TEST(ViewsRender, ViewTreeToPNGAtDoubleScale) {
    auto window = Window::create({0, 0, 40, 30});
    window->setBackgroundColor(Color::whiteColor());
    auto red = View::create({0, 0, 10, 10});
    red->setBackgroundColor(Color::redColor());
    auto hidden = View::create({0, 0, 40, 30});
    hidden->setBackgroundColor(Color::blackColor());
    // This black view covers the whole window and is added after the red one, so if hiding failed
    // the red sample would come out black.
    hidden->setHidden(true);
    auto half = View::create({10, 0, 10, 10});
    half->setBackgroundColor(Color::greenColor());
    half->setAlpha(0.5);
    // A clipping parent hides the part of its child that sticks out.
    auto clip = View::create({20, 0, 10, 10});
    clip->setClipsToBounds(true);
    auto wide = View::create({0, 0, 20, 20});
    wide->setBackgroundColor(Color::blueColor());
    clip->addSubview(wide);
    // Scaled 2x horizontally about its centre: 5..15 wide becomes 0..20.
    auto stretched = View::create({5, 20, 10, 5});
    stretched->setBackgroundColor(Color::blackColor());
    stretched->setTransform(AffineTransform::makeScale(2, 1));
    // Later subviews are drawn over earlier ones, so this order matters where frames overlap.
    for (auto& v : {red, hidden, half, clip, stretched}) window->addSubview(v);

    testsupport::TempDir dir{"views-render"};
    auto path = dir / "tree.png";
    ASSERT_TRUE(Renderer::renderToPNG(*window, 2, path.string()));
    auto img = Image::imageWithContentsOfFile(path.string());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 80);
    EXPECT_EQ(img->pixelHeight(), 60);
    EXPECT_TRUE(colourIs(*img, 5, 5, Color::redColor()));
    // Pixel 25,5 is point 12.5,2.5, inside the half-transparent view. Half green plus half white
    // gives 0.5, 1, 0.5.
    EXPECT_TRUE(colourIs(*img, 25, 5, Color(0.5, 1, 0.5, 1)));  // green at half alpha over white
    EXPECT_TRUE(colourIs(*img, 45, 15, Color::blueColor()));
    // Point 22.5,12.5 is inside the 20 point high child but below its parent, which ends at y 10.
    // The next sample, at x 32.5, tests the right edge in the same way.
    EXPECT_TRUE(colourIs(*img, 45, 25, Color::whiteColor()));  // clipped away
    EXPECT_TRUE(colourIs(*img, 65, 15, Color::whiteColor()));
    // Pixel 2 is point 1, left of the untransformed frame that starts at 5, so black here proves
    // the scaling. Pixel 38 is point 19, just inside the right edge, and pixel 42 is point 21,
    // just outside.
    EXPECT_TRUE(colourIs(*img, 2, 45, Color::blackColor()));
    EXPECT_TRUE(colourIs(*img, 38, 45, Color::blackColor()));
    EXPECT_TRUE(colourIs(*img, 42, 45, Color::whiteColor()));
}

TEST(ViewsRender, LayersImagesPatternsAndText) {
    auto root = View::create({0, 0, 60, 40});
    root->setBackgroundColor(Color::whiteColor());
    // A layer drawn by its delegate, under the view's subviews.
    auto host = View::create({0, 0, 20, 20});
    auto delegate = std::make_shared<StripeDelegate>();
    auto layer = Layer::create();
    layer->setFrame({0, 0, 20, 20});
    layer->setDelegate(delegate);
    host->layer()->addSublayer(layer);
    root->addSubview(host);

    // A red and a green pixel, stretched by an image view.
    beginImageContext({2, 1}, false, 1);
    // Drawing goes to the current context between begin and end, and the image has to be taken
    // before the context is ended.
    currentContext()->setFillColor(Color::redColor());
    currentContext()->fillRect({0, 0, 1, 1});
    currentContext()->setFillColor(Color::greenColor());
    currentContext()->fillRect({1, 0, 1, 1});
    auto tile = imageFromCurrentImageContext();
    endImageContext();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->size(), (Size{2, 1}));
    auto imageView = ImageView::create({20, 0, 20, 20});
    // The two pixels stretch to 10 points each, red over x 20 to 30 and green over 30 to 40. The
    // samples at 23 and 37 keep clear of the seam, where scaling may mix the colours.
    imageView->setImage(tile);
    root->addSubview(imageView);

    // A pattern colour repeats from the view's own origin, wherever the view sits.
    auto patterned = View::create({41, 0, 4, 4});
    // The view starts at an odd x on purpose. With a tile 2 wide, a pattern anchored at the root
    // would be green at 41, while one anchored at the view is red at 41, green at 42 and red again
    // at 43.
    patterned->setBackgroundColor(Color::withPatternImage(tile));
    root->addSubview(patterned);

    auto label = Label::create({0, 20, 60, 20});
    label->setText("Hg");
    label->setTextColor(Color::blackColor());
    root->addSubview(label);

    auto img = Renderer::renderView(*root, 1);
    // One render must ask the delegate to draw exactly once.
    EXPECT_EQ(delegate->draws, 1);
    EXPECT_TRUE(colourIs(*img, 5, 10, Color::blueColor()));
    EXPECT_TRUE(colourIs(*img, 15, 10, Color::whiteColor()));
    EXPECT_TRUE(colourIs(*img, 23, 10, Color::redColor()));
    EXPECT_TRUE(colourIs(*img, 37, 10, Color::greenColor()));
    EXPECT_TRUE(colourIs(*img, 41, 1, Color::redColor()));
    EXPECT_TRUE(colourIs(*img, 42, 1, Color::greenColor()));
    EXPECT_TRUE(colourIs(*img, 43, 3, Color::redColor()));
    // Glyph shapes depend on the installed font, so dark pixels are counted instead of checking
    // fixed positions. The scan covers only the label's rows, 20 to 39, which no other subview
    // reaches.
    int dark = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (img->colorAt(x, y).red() < 0.5) ++dark;
    EXPECT_GT(dark, 20);  // the text drew something
}

TEST(ViewsRender, ImageFilesCarryTheirScale) {
    testsupport::TempDir dir{"views-render"};
    // The same 6 by 4 pixels are saved under both names, so only the @2x suffix can account for
    // the sizes: 6/2 by 4/2 is 3 by 2 points, against 6 by 4 for the plain name.
    auto src = Image::blank(6, 4, 1);
    ASSERT_TRUE(src->writePNG((dir / "Icon@2x.png").string()));
    ASSERT_TRUE(src->writePNG((dir / "Icon.png").string()));
    auto retina = Image::imageWithContentsOfFile((dir / "Icon@2x.png").string());
    auto plain = Image::imageWithContentsOfFile((dir / "Icon.png").string());
    ASSERT_TRUE(retina && plain);
    EXPECT_EQ(retina->size(), (Size{3, 2}));
    EXPECT_DOUBLE_EQ(retina->scale(), 2);
    EXPECT_EQ(plain->size(), (Size{6, 4}));
    EXPECT_EQ(retina->name(), "Icon@2x.png");
    EXPECT_FALSE(Image::imageWithContentsOfFile((dir / "Missing.png").string()));
    std::filesystem::path junk = dir / "Junk.png";
    { std::ofstream(junk) << "not a png"; }
    // The file exists but cannot be decoded, and gives an empty result just as the missing file
    // does.
    EXPECT_FALSE(Image::imageWithContentsOfFile(junk.string()));
    // The parent folders do not exist, and writing reports failure instead of creating them.
    EXPECT_FALSE(src->writePNG((dir / "no" / "such" / "dir.png").string()));
}
