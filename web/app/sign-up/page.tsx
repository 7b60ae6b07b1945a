import Box from '@mui/material/Box';
import Paper from '@mui/material/Paper';
import Typography from '@mui/material/Typography';
import AuthForm from '@/components/auth/AuthForm';

export default function SignUpPage() {
  return (
    <Box sx={{ minHeight: '100vh', display: 'flex', alignItems: 'center', justifyContent: 'center', bgcolor: 'background.default', p: 2 }}>
      <Paper sx={{ width: '100%', maxWidth: 560, p: { xs: 3, sm: 5 }, borderRadius: '16px' }}>
        <Box sx={{ display: 'flex', justifyContent: 'center', mb: 3 }}>
          <Box component="img" src="/favicon-slimbg.png" alt="Quorin Zelk" sx={{ width: 280, height: 75, objectFit: 'contain' }} />
        </Box>
        <Typography variant="h4" component="h1" sx={{ fontWeight: 700, textAlign: 'center' }}>
          Create company account
        </Typography>
        <Typography sx={{ color: 'text.secondary', textAlign: 'center', mt: 1, mb: 3 }}>
          Sign up with username/password and create your company owner account.
        </Typography>
        <AuthForm initialMode="register" registerOnly />
      </Paper>
    </Box>
  );
}
