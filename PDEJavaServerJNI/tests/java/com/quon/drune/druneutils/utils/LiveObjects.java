// The platform layer's count of live CF objects in this JVM (test hook).
package com.quon.drune.druneutils.utils;

final class LiveObjects {
    static {
        String path = System.getProperty("launchwarden.testing.library");
        if (path != null && !path.isEmpty()) {
            System.load(path);
        } else {
            System.loadLibrary("LaunchwardenTesting");
        }
    }

    private LiveObjects() {}

    static native long count();
}
