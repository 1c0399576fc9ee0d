// A library in the preview's place that lacks the ShowPreview export.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 1; }
