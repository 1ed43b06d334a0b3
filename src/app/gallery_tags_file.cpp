// The tags page's list file, a path of the checkout the build gives this source alone.
namespace gallery {

const char* TagsFile() { return CV_GALLERY_TAGS_FILE; }

} // namespace gallery
