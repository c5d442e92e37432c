-- Test environment: the only devices are the null sinks made through pactl. Sound cards and
-- cameras of the machine stay untouched (the user's own audio server may be using them).
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
