// Placeholder so that a folder library without sources yet still builds.
