import glob, os, sys, numpy as np, brellin
files = sorted(glob.glob(os.path.join(sys.argv[1], "*.tif")))     # FINGER_IMPRESSION.tif
finger, first = zip(*(os.path.basename(f)[:-4].split("_") for f in files))
templates = brellin.extract_many(files, errors="none")           # None: failed to enrol
genuine = [(i, j) for i in range(len(files)) for j in range(i + 1, len(files)) if finger[i] == finger[j]]
impostor = [(i, j) for i in range(len(files)) for j in range(i + 1, len(files)) if finger[i] != finger[j] and first[i] == first[j] == "1"]
ok = lambda pairs: [(i, j) for i, j in pairs if templates[i] and templates[j]]   # failures to enrol score 0
score = lambda pairs: np.array([m.score for m in brellin.match_many([(templates[i], templates[j]) for i, j in ok(pairs)])] + [0] * (len(pairs) - len(ok(pairs))))
g, im = score(genuine), score(impostor)
t = np.unique(np.concatenate([g, im])); fnmr = np.array([(g < x).mean() for x in t]); fmr = np.array([(im >= x).mean() for x in t])
print(f"EER {50 * (fnmr + fmr)[np.argmin(np.abs(fnmr - fmr))]:.2f} % ({len(g)} genuine, {len(im)} impostor)")
