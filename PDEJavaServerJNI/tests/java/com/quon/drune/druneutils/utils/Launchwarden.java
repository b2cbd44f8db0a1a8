// The job-parameters application's declaring class of the Launchwarden
// natives, as the test and demo peer uses them.
package com.quon.drune.druneutils.utils;

public final class Launchwarden {
    static {
        // An absolute path (the .jnilib file) when given, else the library
        // path's libLaunchwarden.so.
        String path = System.getProperty("launchwarden.library");
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("Launchwarden");
        }
    }

    private Launchwarden() {}

    public static native boolean IsInstancePresent(String markerName);
    public static native int SavePortNumber(String ppdName, int port);
    public static native int BringToFrontByWindowHandle(Object component);
    public static native int BringToFrontByTitle(String title);
    public static native int BringToFront();
    public static native int CloseApplication();
    public static native int IsProcessExists();
    public static native int StartProcess();
}
