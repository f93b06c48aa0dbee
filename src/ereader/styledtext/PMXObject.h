// Things that take the place of one character in parsed text: pictures,
// rules, tabs and the book plate.
#pragma once

#include "styledtext/PMXTypes.h"
#include "types/CPPGeometry.h"

class CPPPMX;
class CPPImage;
class CPPGraphicsContext;
class CPPPMXRenderer;

class PMXObject {
 public:
  virtual ~PMXObject() = default;
  // Width and height on a line of the given width, starting at position x.
  virtual CPPPoint GetSize(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, float lineWidth, float x) = 0;
  virtual bool GetLinkInfo(PMXLink*) { return false; }
  virtual void Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) = 0;
};

enum PMXImageScaling : int32_t { kPMXImageNatural = 0, kPMXImageZoomable = 1, kPMXImageFitWidth = 2 };

class CPPPMXImage : public PMXObject {
 public:
  static constexpr uint32_t kNoImage = 0xFFFFFFFF;
  CPPPMXImage(CPPPMX* book, uint32_t imageID, int32_t scaling);
  CPPPMXImage(CPPImage* image, int32_t scaling);  // retains the picture
  ~CPPPMXImage() override;
  CPPPoint GetSize(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, float lineWidth, float x) override;
  void Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) override;
  uint32_t GetImageID() const { return fImageID; }
  int32_t GetScaling() const { return fScaling; }
  CPPImage* GetImage();

 private:
  CPPPMX* fBook;
  uint32_t fImageID;
  int32_t fScaling;
  CPPImage* fImage = nullptr;
  bool fLoaded = false;
};

class CPPPMXHorizontalRule : public PMXObject {
 public:
  explicit CPPPMXHorizontalRule(uint32_t percent) : fPercent(percent > 100 ? 100 : percent) {}
  CPPPoint GetSize(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, float lineWidth, float x) override;
  void Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) override;
  uint32_t GetPercent() const { return fPercent; }

 private:
  uint32_t fPercent;
};

class CPPPMXTab : public PMXObject {
 public:
  explicit CPPPMXTab(uint32_t percent) : fPercent(percent > 100 ? 100 : percent) {}
  CPPPoint GetSize(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, float lineWidth, float x) override;
  void Draw(CPPPMXRenderer*, CPPGraphicsContext*, const CPPRectangle&) override {}
  uint32_t GetPercent() const { return fPercent; }

 private:
  uint32_t fPercent;
};

class CPPPMXBookPlate : public PMXObject {
 public:
  explicit CPPPMXBookPlate(const CPPString& name) : fName(name) {}
  CPPPoint GetSize(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, float lineWidth, float x) override;
  void Draw(CPPPMXRenderer* renderer, CPPGraphicsContext* gc, const CPPRectangle& rect) override;

 private:
  CPPString fName;
};
