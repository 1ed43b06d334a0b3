# Third-party tools (sox) make the audio fixtures of the duration-thread tests.
