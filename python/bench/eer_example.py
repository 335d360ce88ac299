import glob, os, sys, numpy as np, brellin
files = sorted(glob.glob(os.path.join(sys.argv[1], "*.tif")))                     # FINGER_IMPRESSION.tif
finger, impression = zip(*(os.path.basename(f)[:-4].split("_") for f in files))
templates = brellin.extract_many(files, errors="none")                             # None: failed to enrol
pairs = [(i, j) for i in range(len(files)) for j in range(i + 1, len(files))]
genuine = [(i, j) for i, j in pairs if finger[i] == finger[j]]                     # the FVC protocol's pairs
impostor = [(i, j) for i, j in pairs if finger[i] != finger[j] and impression[i] == impression[j] == "1"]
score = lambda ps: np.array([m.score for m in brellin.match_many([(templates[i], templates[j]) for i, j in ps if templates[i] and templates[j]])] + [0] * sum(not (templates[i] and templates[j]) for i, j in ps))
g, im = score(genuine), score(impostor); t = np.unique(np.concatenate([g, im]))
fnmr, fmr = np.array([(g < x).mean() for x in t]), np.array([(im >= x).mean() for x in t])
print(f"EER {50 * (fnmr + fmr)[np.argmin(np.abs(fnmr - fmr))]:.2f} % ({len(g)} genuine, {len(im)} impostor pairs)")
